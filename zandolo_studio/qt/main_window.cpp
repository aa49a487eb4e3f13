#include "main_window.hpp"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "canvas_widget.hpp"
#include "load_runner.hpp"
#include "zandolo/studio/application_view.hpp"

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

// A load shorter than this shows no busy indicator, so quick loads do not flicker.
constexpr int busy_delay_ms = 333;

}  // namespace

MainWindow::MainWindow(std::ostream& out, QWidget* parent) : QMainWindow(parent), app_(out) {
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
  directory_label_ = new QLabel(directory);
  directory_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  directory_label_->setMinimumWidth(1);
  directory_model_ = new QFileSystemModel(this);
  directory_model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDot);
  directory_model_->setNameFilters({u"*.trk"_s, u"*.json"_s});
  directory_model_->setNameFilterDisables(false);  // hide other files rather than grey them
  directory_view_ = new QListView(directory);
  directory_view_->setModel(directory_model_);
  directory_view_->setMinimumWidth(1);
  connect(directory_view_, &QListView::activated, this, [this](const QModelIndex& index) {
    const QString path = directory_model_->filePath(index);
    if (directory_model_->isDir(index)) {
      show_directory(path);
    } else {
      open_file(path);
    }
  });
  directory_layout->addWidget(directory_label_);
  directory_layout->addWidget(directory_view_);
  middle_row_->addWidget(directory);
  middle_row_->addWidget(canvas_);
  QGroupBox* inspector = panel(u"Inspector"_s, middle_row_);
  auto* inspector_layout = new QVBoxLayout(inspector);
  inspector_ = new QTreeWidget(inspector);
  inspector_->setColumnCount(2);
  inspector_->setHeaderHidden(true);
  inspector_->setRootIsDecorated(false);
  inspector_->setIndentation(12);
  inspector_->setSelectionMode(QAbstractItemView::NoSelection);
  inspector_->setFocusPolicy(Qt::NoFocus);
  inspector_->setMinimumWidth(1);
  inspector_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  inspector_->header()->setStretchLastSection(true);
  // A narrow panel wraps long values (descriptions, rider states) instead of scrolling sideways.
  inspector_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  inspector_->setWordWrap(true);
  inspector_empty_ = new QLabel(inspector);
  inspector_empty_->setWordWrap(true);
  inspector_empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  inspector_empty_->setMinimumWidth(1);
  inspector_layout->addWidget(inspector_empty_);
  inspector_layout->addWidget(inspector_);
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
  busy_->setRange(0, 0);  // no known end: a moving bar
  busy_->setMaximumWidth(120);
  busy_->setTextVisible(false);
  busy_->hide();
  statusBar()->addPermanentWidget(busy_);
  statusBar()->addPermanentWidget(cursor_label_);
  statusBar()->addPermanentWidget(zoom_label_);
  connect(canvas_, &CanvasWidget::view_changed, this, [this](double zoom) {
    // The canvas counts zoom in powers of two: 0 is one pixel per track unit.
    zoom_label_->setText(u"Zoom %1%"_s.arg(std::exp2(zoom) * 100.0, 0, 'g', 4));
  });
  connect(canvas_, &CanvasWidget::cursor_track_position, this, [this](double x, double y) {
    cursor_label_->setText(text(decimal(x)) + u", "_s + text(decimal(y)));
  });

  busy_delay_.setSingleShot(true);
  busy_delay_.setInterval(busy_delay_ms);
  connect(&busy_delay_, &QTimer::timeout, this, [this] { busy_->setVisible(app_.loading()); });
  loads_ = new LoadRunner(
      [this](message::ParseTrackFile done) {
        dispatch(std::move(done));
        emit load_handled();
      },
      this);
  connect(&export_watcher_, &QFutureWatcher<ExportResult>::finished, this, [this] {
    const QFuture<ExportResult> future = export_watcher_.future();
    if (future.resultCount() == 0) return;
    dispatch(std::move(*future.result()));
    emit export_handled();
  });

  add_view_menu();
  show_directory(QDir::currentPath());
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
  // Loads still running are stopped and abandoned. An export's worker reads the document's
  // track: a window closed while it writes lets the write end (it is short) rather than free the
  // track under it or leave a temporary file.
  export_watcher_.disconnect(this);
  export_watcher_.waitForFinished();
}

void MainWindow::dispatch(Message message) {
  const Task task = app_.handle_message(std::move(message));
  // A later Open or a New supersedes every load before it: each stops at its next chunk.
  loads_->stop_all_but(app_.pending_request());
  refresh();
  run(task);
}

void MainWindow::open_file(const QString& path) {
  dispatch(message::OpenTrackFile{QFile::encodeName(path).toStdString()});
}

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
      show_export_dialog();
      return;
    case Task::Kind::ExportTrack:
      start_export(std::move(task.path), task.request);
      return;
  }
}

void MainWindow::show_open_dialog() {
  // On the heap and shown with open(): the window stays live while the user chooses.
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
  loads_->start(std::move(path), request);
  busy_delay_.start();
}

void MainWindow::show_directory(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  directory_view_->setRootIndex(directory_model_->setRootPath(clean));
  directory_model_->sort(0, Qt::AscendingOrder);
  directory_label_->setText(QDir::toNativeSeparators(clean));
  directory_label_->setToolTip(directory_label_->text());
}

void MainWindow::refresh() {
  setWindowTitle(text(window_title(app_.track_path())));
  if (!app_.status().empty()) statusBar()->showMessage(text(app_.status()));
  if (!app_.loading()) {
    busy_delay_.stop();
    busy_->hide();
  }
  export_action_->setEnabled(app_.exportable());
  if (shown_generation_ == app_.track_generation()) return;
  shown_generation_ = app_.track_generation();
  canvas_->set_track(&app_.state().track);
  timeline_label_->setText(text(timeline_text(app_.state().track)));
  refresh_inspector();
  if (!app_.track_path().empty()) {
    show_directory(
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(app_.track_path()))).absolutePath());
  }
}

void MainWindow::refresh_inspector() {
  inspector_->clear();
  const std::vector<InspectorRow> rows = inspector_rows(app_.state().track);
  // The empty document is one sentence, not a table of dashes.
  const bool empty = app_.state().track == format_core::TrackBuilder{}.build();
  inspector_empty_->setVisible(empty);
  inspector_->setVisible(!empty);
  if (empty) {
    inspector_empty_->setText(text(rows[0].label) + u": "_s + text(rows[0].value));
    return;
  }
  QTreeWidgetItem* parent = nullptr;
  for (const InspectorRow& row : rows) {
    QTreeWidgetItem* item = row.nested && parent != nullptr ? new QTreeWidgetItem(parent)
                                                            : new QTreeWidgetItem(inspector_);
    if (!row.nested) parent = item;
    item->setText(0, text(row.label));
    item->setText(1, text(row.value));
    item->setToolTip(1, item->text(1));
    if (row.heading) {
      QFont bold = item->font(0);
      bold.setBold(true);
      item->setFont(0, bold);
      item->setFont(1, bold);
    }
    if (row.swatch) {
      QPixmap swatch(12, 12);
      swatch.fill(QColor(row.swatch->r, row.swatch->g, row.swatch->b));
      item->setIcon(1, QIcon(swatch));
    }
  }
  inspector_->expandAll();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!first_local_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = first_local_file(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  open_file(path);
}

}  // namespace zandolo::studio
