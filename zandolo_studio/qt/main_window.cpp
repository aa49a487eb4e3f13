#include "main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "canvas_widget.hpp"
#include "elided_label.hpp"
#include "freed_memory.hpp"
#include "inspector_panel.hpp"
#include "load_runner.hpp"
#include "overview_widget.hpp"
#include "working_directory.hpp"
#include "zandolo/studio/application_view.hpp"
#include "zandolo/version.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// A bordered box with its title centred on the frame, as every panel of the window has.
QGroupBox* panel(const QString& title, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  box->setAlignment(Qt::AlignHCenter);
  return box;
}

/// Local files in a drop; the first one is opened.
QString first_local_file(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return {};
}

}  // namespace

MainWindow::MainWindow(std::ostream& out, QWidget* parent) : QMainWindow(parent), app_(out) {
  // Qt's file dialog saves its last folder to ~/.config/QtProject.conf whatever it is told;
  // the studio keeps no settings, so Qt's own point where nothing can be written.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, u"/dev/null"_s);
  resize(1024, 768);
  setAcceptDrops(true);

  const auto menu_action = [this](menu_bar::Action action, QKeySequence::StandardKey keys,
                                  const QString& tip) {
    auto* entry = new QAction(text(menu_bar::label(action)), this);
    entry->setShortcut(keys);
    entry->setToolTip(tip);
    connect(entry, &QAction::triggered, this,
            [this, action] { dispatch(message::MenuBar{{action}}); });
    return entry;
  };
  new_action_ = menu_action(menu_bar::Action::New, QKeySequence::New, u"Start an empty track"_s);
  open_action_ =
      menu_action(menu_bar::Action::Open, QKeySequence::Open, u"Open a .trk or .json track"_s);
  quit_action_ = menu_action(menu_bar::Action::Quit, QKeySequence::Quit, u"Close the studio"_s);
  export_action_ = menu_action(menu_bar::Action::ExportAs, QKeySequence::UnknownKey,
                               u"Write the track as a .trk or .json file"_s);
  export_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  QMenu* file = menuBar()->addMenu(text(menu_bar::label(menu_bar::Action::File)));
  for (const menu_bar::Action action : menu_bar::offered()) {
    file->addAction(action == menu_bar::Action::New        ? new_action_
                    : action == menu_bar::Action::Open     ? open_action_
                    : action == menu_bar::Action::ExportAs ? export_action_
                                                           : quit_action_);
  }

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  canvas_ = new CanvasWidget(central);
  canvas_->setFocusPolicy(Qt::StrongFocus);

  // Toolbar strip: the view moves only through these, never by itself on load or New.
  QGroupBox* toolbar = panel(u"Toolbar"_s, central);
  auto* buttons = new QHBoxLayout(toolbar);
  buttons->setContentsMargins(6, 2, 6, 4);
  const auto add_button = [&](QAction* action) {
    auto* button = new QToolButton(toolbar);
    button->setDefaultAction(action);
    buttons->addWidget(button);
  };
  const auto view_action = [&](const QString& label, const QKeySequence& keys, const QString& tip,
                               void (CanvasWidget::*move)()) {
    auto* action = new QAction(label, this);
    action->setShortcut(keys);
    action->setToolTip(tip + u" ("_s + keys.toString(QKeySequence::NativeText) + u')');
    connect(action, &QAction::triggered, canvas_, move);
    add_button(action);
    return action;
  };
  add_button(new_action_);
  add_button(open_action_);
  view_actions_ = {
      view_action(u"Fit to track"_s, QKeySequence(Qt::Key_Home),
                  u"Centre and zoom so every line shows"_s, &CanvasWidget::fit_to_track),
      view_action(u"Zoom in"_s, QKeySequence(Qt::CTRL | Qt::Key_Plus),
                  u"Twice as close, about the centre"_s, &CanvasWidget::zoom_in),
      view_action(u"Zoom out"_s, QKeySequence(Qt::CTRL | Qt::Key_Minus),
                  u"Twice as far, about the centre"_s, &CanvasWidget::zoom_out),
      view_action(u"Reset zoom"_s, QKeySequence(Qt::CTRL | Qt::Key_0),
                  u"Point (0, 0) at the centre, one pixel per unit"_s, &CanvasWidget::reset_view),
  };
  // Ctrl+= reaches Zoom in too: on most keyboards + needs Shift.
  view_actions_[1]->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  buttons->addStretch(1);
  column->addWidget(toolbar);

  // Middle row: Working Directory | canvas | Inspector, 1 : 3 : 1, kept by the stretch factors.
  middle_row_ = new QSplitter(Qt::Horizontal, central);
  middle_row_->setChildrenCollapsible(false);
  QGroupBox* directory = panel(u"Working Directory"_s, middle_row_);
  auto* directory_layout = new QVBoxLayout(directory);
  directory_panel_ = new WorkingDirectoryPanel(directory);
  connect(directory_panel_, &WorkingDirectoryPanel::track_chosen, this,
          [this](const std::string& path) { open_path(path); });
  directory_layout->addWidget(directory_panel_);
  middle_row_->addWidget(directory);
  middle_row_->addWidget(canvas_);
  QGroupBox* inspector = panel(u"Inspector"_s, middle_row_);
  auto* inspector_layout = new QVBoxLayout(inspector);
  inspector_panel_ = new InspectorPanel(inspector);
  inspector_panel_->overview()->follow(canvas_);
  inspector_layout->addWidget(inspector_panel_);
  middle_row_->addWidget(inspector);
  const int shares[] = {1, 3, 1};
  for (int i = 0; i < 3; ++i) middle_row_->setStretchFactor(i, shares[i]);
  middle_row_->setSizes({1000, 3000, 1000});
  column->addWidget(middle_row_, 1);

  QGroupBox* timeline = panel(u"Timeline"_s, central);
  auto* timeline_layout = new QHBoxLayout(timeline);
  timeline_layout->setContentsMargins(6, 2, 6, 4);
  timeline_label_ = new QLabel(timeline);
  timeline_label_->setAlignment(Qt::AlignCenter);
  timeline_layout->addWidget(timeline_label_);
  column->addWidget(timeline);
  setCentralWidget(central);

  zoom_label_ = new QLabel(u"Zoom 100%"_s, this);
  cursor_label_ = new QLabel(this);
  busy_ = new QProgressBar(this);
  // The status line is a label of its own rather than showMessage(): it elides itself on every
  // resize, and Qt's temporary message would hide it when a menu hint passes.
  status_line_ = new ElidedLabel(this);
  statusBar()->addWidget(status_line_, 1);
  statusBar()->addPermanentWidget(busy_);
  cancel_button_ = new QToolButton(this);
  statusBar()->addPermanentWidget(cancel_button_);
  statusBar()->addPermanentWidget(cursor_label_);
  statusBar()->addPermanentWidget(zoom_label_);
  connect(canvas_, &CanvasWidget::view_changed, this,
          [this](double zoom) { zoom_label_->setText(text(zoom_text(zoom))); });
  connect(canvas_, &CanvasWidget::out_of_memory, this,
          [this] { show_status(u"Drawing failed: out of memory"_s); });
  connect(canvas_, &CanvasWidget::cursor_track_position, this, [this](double x, double y) {
    cursor_label_->setText(text(decimal(x)) + u", "_s + text(decimal(y)));
  });

  loads_ = new LoadRunner(
      [this](message::ParseTrackFile done) {
        dispatch(std::move(done));
        return_freed_memory();  // the track it replaced is gone by now
        emit load_handled();
      },
      this);
  set_up_file_work();

  add_view_menu();
  add_help_menu();
  directory_panel_->show_folder(QFile::encodeName(QDir::currentPath()).toStdString());
  refresh();
}

void MainWindow::add_view_menu() {
  auto* view = new QMenu(text(menu_bar::label(menu_bar::Action::View)), this);
  for (QAction* action : view_actions_) view->addAction(action);
  view->addSeparator();
  // Off at every start: a setting of one session's view, never remembered.
  hairlines_action_ = view->addAction(u"Hairlines"_s);
  hairlines_action_->setCheckable(true);
  hairlines_action_->setShortcut(QKeySequence(Qt::Key_H));
  hairlines_action_->setToolTip(
      u"Draw lines thinner than a pixel one pixel wide at full colour (H)"_s);
  connect(hairlines_action_, &QAction::toggled, canvas_, &CanvasWidget::set_hairlines);
  // Right after File, wherever other menus stand.
  const QList<QAction*> menus = menuBar()->actions();
  const auto file = std::find_if(menus.begin(), menus.end(), [](const QAction* menu) {
    return menu->text() == text(menu_bar::label(menu_bar::Action::File));
  });
  if (file != menus.end() && std::next(file) != menus.end()) {
    menuBar()->insertMenu(*std::next(file), view);
  } else {
    menuBar()->addMenu(view);
  }
}

MainWindow::~MainWindow() {
  // Loads still running are stopped and abandoned. A write still running is stopped and waited
  // for: it stops within a chunk of lines, or is a moment from done.
  write_watcher_.disconnect(this);
  write_stop_.request_stop();
  write_watcher_.waitForFinished();
}
QTreeWidget* MainWindow::inspector() const { return inspector_panel_->facts(); }
QLabel* MainWindow::inspector_empty() const { return inspector_panel_->empty_note(); }
OverviewWidget* MainWindow::overview() const { return inspector_panel_->overview(); }

void MainWindow::dispatch(Message message) {
  const Task task = app_.handle_message(std::move(message));
  // A later Open or a New supersedes every load before it: each stops at its next chunk.
  loads_->stop_all_but(app_.pending_request());
  stop_unwanted_write();
  refresh();
  run(task);
}

void MainWindow::open_file(const QString& path) { open_path(raw_path(path)); }

void MainWindow::open_path(std::string path) { dispatch(message::OpenTrackFile{std::move(path)}); }

QListView* MainWindow::working_directory() const { return directory_panel_->view(); }
DirectoryModel* MainWindow::directory_model() const { return directory_panel_->model(); }

void MainWindow::run(Task task) {
  switch (task.kind) {
    case Task::Kind::None:
      return;
    case Task::Kind::Quit:
      QCoreApplication::exit(0);
      return;
    case Task::Kind::ShowOpenDialog:
      show_open_dialog();
      return;
    case Task::Kind::ReadAndLoad:
      start_load(std::move(task.path), task.request);
      return;
    case Task::Kind::ShowExportDialog:
      show_save_dialog(true);
      return;
    case Task::Kind::ShowSaveDialog:
      show_save_dialog(false);
      return;
    case Task::Kind::WriteTrack:
    case Task::Kind::WriteBytes:
      start_write(task);
      return;
    case Task::Kind::AskLosses:
      ask_losses(task);
      return;
    case Task::Kind::AskUnsaved:
      ask_unsaved();
      return;
  }
}

void MainWindow::show_open_dialog() {
  // The desktop's own file dialog, on the heap and shown with open(): the window stays live
  // while the user chooses.
  auto* dialog = new QFileDialog(this, text(open_dialog::title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters;
  for (const auto& filter : open_dialog::filters) {
    filters << text(filter.label) + u" (*."_s + text(filter.extension) + u')';
  }
  dialog->setNameFilters(filters);
  connect(dialog, &QFileDialog::fileSelected, this,
          [this](const QString& path) { open_file(path); });
  connect(dialog, &QFileDialog::rejected, this,
          [this] { dispatch(message::OpenTrackFile{std::nullopt}); });
  dialog->open();
}

void MainWindow::start_load(std::string path, std::uint64_t request) {
  load_progress_ = std::make_shared<format_core::Progress>();
  loads_->start(std::move(path), request, load_progress_);
}

void MainWindow::refresh() {
  // "[*]" marks unsaved edits, where Qt puts its mark.
  QString title = text(window_title(app_.track_path()));
  const qsizetype dash = title.indexOf(u" — "_s);
  title.insert(dash < 0 ? title.size() : dash, u"[*]"_s);
  setWindowTitle(title);
  setWindowModified(app_.modified());
  if (!app_.status().empty()) show_status(text(app_.status()));
  refresh_busy();
  export_action_->setEnabled(app_.writable());
  if (shown_generation_ == app_.track_generation()) return;
  shown_generation_ = app_.track_generation();
  inspector_panel_->overview()->track_replaced();  // before the canvas hands out new lines
  canvas_->set_track(&app_.state().track);
  timeline_label_->setText(text(timeline_text(app_.state().track)));
  refresh_inspector();
  directory_panel_->show_loaded(app_.track_path());  // cleared by New
}

void MainWindow::show_status(const QString& status) { status_line_->set_full_text(status); }

const QString& MainWindow::status_text() const { return status_line_->full_text(); }

void MainWindow::add_help_menu() {
  // After File and View: menus are added in order, and this comes last.
  QMenu* help = menuBar()->addMenu(u"Help"_s);
  help->addAction(u"Keyboard shortcuts"_s, this, &MainWindow::show_shortcuts);
  help->addAction(u"About Zandolo Studio"_s, this, &MainWindow::show_about);
}

void MainWindow::show_shortcuts() {
  if (shortcuts_dialog_ != nullptr) {
    shortcuts_dialog_->raise();
    shortcuts_dialog_->activateWindow();
    return;
  }
  QString table = u"<table cellspacing='6'>"_s;
  for (const Shortcut& shortcut : keyboard_shortcuts()) {
    table += u"<tr><td><b>"_s + text(shortcut.keys).toHtmlEscaped() + u"</b></td><td>"_s +
             text(shortcut.action).toHtmlEscaped() + u"</td></tr>"_s;
  }
  table += u"</table>"_s;
  // Not modal: the studio stays usable while the list is open.
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(u"Keyboard shortcuts"_s);
  auto* layout = new QVBoxLayout(dialog);
  auto* label = new QLabel(table, dialog);
  label->setTextFormat(Qt::RichText);
  layout->addWidget(label);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
  layout->addWidget(buttons);
  shortcuts_dialog_ = dialog;
  dialog->show();
}

void MainWindow::show_about() {
  auto* box = new QMessageBox(QMessageBox::NoIcon, u"About Zandolo Studio"_s,
                              text(about_text(zandolo::version)), QMessageBox::Close, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIconPixmap(windowIcon().pixmap(48, 48));
  box->open();
}

void MainWindow::refresh_inspector() { inspector_panel_->show_track(app_.state().track); }

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!first_local_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!app_.modified() && !app_.writing()) {
    event->accept();
    return;
  }
  event->ignore();
  dispatch(message::MenuBar{{menu_bar::Action::Quit}});
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = first_local_file(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  open_file(path);
}

}  // namespace zandolo::studio
