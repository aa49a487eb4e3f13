#include "main_window.hpp"

#include <QActionGroup>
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
#include <QFrame>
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
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "action_icons.hpp"
#include "canvas_widget.hpp"
#include "edit_target.hpp"
#include "elided_label.hpp"
#include "freed_memory.hpp"
#include "inspector_panel.hpp"
#include "line_index_keeper.hpp"
#include "load_runner.hpp"
#include "overview_widget.hpp"
#include "tool_controller.hpp"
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

  make_actions();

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
  add_toolbar_buttons(buttons);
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
  connect(inspector_panel_->overview(), &OverviewWidget::drawing_failed, this,
          [this](const QString& why) { show_status(u"Overview failed: "_s + why); });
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
  connect(canvas_, &CanvasWidget::drawing_failed, this,
          [this](const QString& why) { show_status(u"Drawing failed: "_s + why); });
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
  index_keeper_ = new LineIndexKeeper(app_, this);
  connect(&bounds_watcher_, &QFutureWatcherBase::finished, this, &MainWindow::bounds_found);
  set_up_file_work();

  add_menus();
  wire_editing();
  directory_panel_->show_folder(QFile::encodeName(QDir::currentPath()).toStdString());
  refresh();
}

void MainWindow::make_actions() {
  using actions::ActionId;
  QActionGroup* groups[3] = {nullptr, new QActionGroup(this), new QActionGroup(this)};
  for (const actions::ActionRow& row : actions::rows()) {
    if (row.menu == actions::Menu::None) continue;  // read by the canvas itself
    auto* entry =
        new QAction(action_icon(row), text(actions::marked_label(row.label, row.mnemonic)), this);
    const QList<QKeySequence> keys = key_sequences(row);
    entry->setShortcuts(keys);
    QString tip = text(row.tooltip);
    if (!keys.isEmpty()) tip += u" ("_s + keys.front().toString(QKeySequence::NativeText) + u')';
    entry->setToolTip(tip);
    entry->setCheckable(row.checkable);
    entry->setChecked(row.checked);
    if (row.group != actions::Group::None) groups[std::size_t(row.group)]->addAction(entry);
    entry->setEnabled(false);  // until its behaviour is wired below or by its owner
    actions_[std::size_t(row.id)] = entry;
  }
  const auto wire = [this](ActionId id, auto handler) {
    QAction* entry = action(id);
    connect(entry, &QAction::triggered, this, handler);
    entry->setEnabled(true);
  };
  for (const actions::ActionRow& row : actions::rows()) {
    if (!row.menu_action) continue;
    const menu_bar::Action picked = *row.menu_action;
    if (picked == menu_bar::Action::New || picked == menu_bar::Action::Open ||
        picked == menu_bar::Action::Save || picked == menu_bar::Action::SaveAs ||
        picked == menu_bar::Action::Export || picked == menu_bar::Action::Quit) {
      wire(row.id, [this, picked] { dispatch(message::MenuBar{{picked}}); });
    }
  }
  wire(ActionId::FitToTrack, [this] { canvas_->fit_to_track(); });
  wire(ActionId::ZoomIn, [this] { canvas_->zoom_in(); });
  wire(ActionId::ZoomOut, [this] { canvas_->zoom_out(); });
  wire(ActionId::ResetZoom, [this] { canvas_->reset_view(); });
  // Off at every start: a setting of one session's view, never remembered.
  action(ActionId::Hairlines)->setEnabled(true);
  connect(action(ActionId::Hairlines), &QAction::toggled, this,
          [this](bool on) { canvas_->set_hairlines(on); });
  // The Hand is the canvas's own left drag: nothing to do but be the tool in use.
  action(ActionId::Hand)->setEnabled(true);
  wire(ActionId::KeyboardShortcuts, [this] { show_shortcuts(); });
  wire(ActionId::About, [this] { show_about(); });
}

void MainWindow::add_menus() {
  for (const actions::MenuRow& bar_entry : actions::menus()) {
    QMenu* menu =
        menuBar()->addMenu(text(actions::marked_label(bar_entry.label, bar_entry.mnemonic)));
    for (const actions::ActionRow& row : actions::rows()) {
      if (row.menu != bar_entry.menu) continue;
      if (row.separator_before && !menu->isEmpty()) menu->addSeparator();
      menu->addAction(action(row.id));
    }
  }
}

void MainWindow::add_toolbar_buttons(QHBoxLayout* buttons) {
  QWidget* strip = buttons->parentWidget();
  std::optional<actions::Menu> last_menu;
  for (const actions::ActionRow& row : actions::rows()) {
    if (!row.toolbar) continue;
    if (last_menu && (row.menu != *last_menu || row.separator_before)) {
      auto* line = new QFrame(strip);
      line->setFrameShape(QFrame::VLine);
      line->setFrameShadow(QFrame::Sunken);
      buttons->addWidget(line);
    }
    last_menu = row.menu;
    auto* button = new QToolButton(strip);
    button->setDefaultAction(action(row.id));
    button->setAutoRaise(true);
    buttons->addWidget(button);
  }
}

MainWindow::~MainWindow() {
  // The tools read the document through edit_target_, which goes before the canvas does.
  delete tools_;
  // Loads still running are stopped and abandoned. A write still running is stopped and waited
  // for: it stops within a chunk of lines, or is a moment from done.
  write_watcher_.disconnect(this);
  write_stop_.request_stop();
  write_watcher_.waitForFinished();
  bounds_watcher_.disconnect(this);
  bounds_watcher_.waitForFinished();  // a walk of the lines, a moment at most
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
    case Task::Kind::WriteAgreed:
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
  filters << text(open_dialog::all_tracks_filter);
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
  if (!app_.status().empty()) show_status(text(app_.status()), text(app_.status_detail()));
  refresh_busy();
  for (const auto id :
       {actions::ActionId::Save, actions::ActionId::SaveAs, actions::ActionId::Export})
    action(id)->setEnabled(app_.writable());
  index_keeper_->poll();
  if (shown_generation_ == app_.track_generation()) return;
  shown_generation_ = app_.track_generation();
  inspector_panel_->overview()->track_replaced();  // before the canvas hands out new lines
  // The document's own lines: a big track's grid is built once, by the keeper, for both.
  shown_index_ = app_.line_index();
  canvas_->set_track(shown_index_);
  timeline_label_->setText(text(timeline_text(app_.state().track)));
  refresh_inspector();
  directory_panel_->show_loaded(app_.track_path());  // cleared by New
  if (tools_) {
    show_edits();
  }
}

void MainWindow::show_status(const QString& status, const QString& detail) {
  status_line_->set_full_text(status, detail);
}

const QString& MainWindow::status_text() const { return status_line_->full_text(); }

void MainWindow::show_shortcuts() {
  if (shortcuts_dialog_ != nullptr) {
    shortcuts_dialog_->raise();
    shortcuts_dialog_->activateWindow();
    return;
  }
  QString table = u"<table cellspacing='6'>"_s;
  for (const actions::ActionRow& row : actions::rows()) {
    const std::string keys = actions::keys_text(row);
    if (keys.empty()) continue;
    table += u"<tr><td><b>"_s + text(keys).toHtmlEscaped() + u"</b></td><td>"_s +
             text(row.label).toHtmlEscaped() + u"</td><td>"_s + text(row.tooltip).toHtmlEscaped() +
             u"</td></tr>"_s;
  }
  table += u"</table>"_s;
  // Not modal: the studio stays usable while the list is open.
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(text(actions::row(actions::ActionId::KeyboardShortcuts).label));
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

void MainWindow::refresh_inspector() {
  // The counts are kept by the edits; the bounds come from the shared lines, walked on a worker
  // once an edit took a line away.
  const std::shared_ptr<const canvas::LineIndex> lines = app_.line_index();
  canvas::TrackSummary summary = app_.edits().line_counts();
  if (lines->bounds_cheap()) {
    summary.bounds = lines->bounds();
    inspector_panel_->show_track(app_.state().track, summary);
    return;
  }
  if (bounds_watcher_.isRunning()) {
    bounds_again_ = true;
    return;
  }
  bounds_lines_ = lines;
  bounds_watcher_.setFuture(QtConcurrent::run([lines] { return lines->bounds(); }));
}

void MainWindow::bounds_found() {
  if (std::exchange(bounds_again_, false) || bounds_lines_ != app_.line_index()) {
    refresh_inspector();
    return;
  }
  canvas::TrackSummary summary = app_.edits().line_counts();
  summary.bounds = bounds_watcher_.result();
  inspector_panel_->show_track(app_.state().track, summary);
}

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
