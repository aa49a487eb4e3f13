#pragma once

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>

#include "zandolo/studio/actions.hpp"
#include "zandolo/studio/application.hpp"

class QAction;
class QDialog;
class QFileSystemModel;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListView;
class QProgressBar;
class QToolButton;
class QSplitter;
class QTreeWidget;

namespace zandolo::studio {

class CanvasWidget;
class LoadRunner;
class LineIndexKeeper;
class DirectoryModel;
class WorkingDirectoryPanel;
class ElidedLabel;
class InspectorPanel;
class OverviewWidget;
class EditTarget;
class ToolController;

/// The studio's one window: turns user actions into messages for the Application, carries out
/// the tasks it returns and redraws its panels from the document afterwards.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  /// `out` receives the line printed for each failed load.
  explicit MainWindow(std::ostream& out, QWidget* parent = nullptr);
  ~MainWindow() override;

  void dispatch(Message message);
  /// Opens a file the way File ▸ Open does once the dialog has answered.
  void open_file(const QString& path);
  /// The same for a path kept as the system's raw bytes.
  void open_path(std::string path);

  [[nodiscard]] const Application& application() const { return app_; }
  [[nodiscard]] CanvasWidget* canvas() const { return canvas_; }
  [[nodiscard]] QSplitter* middle_row() const { return middle_row_; }
  [[nodiscard]] InspectorPanel* inspector_panel() const { return inspector_panel_; }
  [[nodiscard]] QTreeWidget* inspector() const;
  /// Shown in place of the inspector's table while the document is empty.
  [[nodiscard]] QLabel* inspector_empty() const;
  [[nodiscard]] OverviewWidget* overview() const;
  [[nodiscard]] QListView* working_directory() const;
  [[nodiscard]] DirectoryModel* directory_model() const;
  [[nodiscard]] WorkingDirectoryPanel* directory_panel() const { return directory_panel_; }
  [[nodiscard]] QLabel* timeline() const { return timeline_label_; }
  /// The share of a long load's or save's bytes done, shown once it takes longer than a moment.
  [[nodiscard]] QProgressBar* busy_indicator() const { return busy_; }
  /// Beside the bar: stops the load or the save (Esc too).
  [[nodiscard]] QToolButton* cancel_button() const { return cancel_button_; }
  /// The QAction made from a row of the action table, in its menu and on the toolbar; null for
  /// the keys and gestures the canvas reads itself. A row whose behaviour is not wired stays
  /// disabled: connect to the action, then enable it.
  [[nodiscard]] QAction* action(actions::ActionId id) const {
    return actions_[static_cast<std::size_t>(id)];
  }
  /// The canvas tools: which is active, the line kind, the selection drawn over the canvas.
  [[nodiscard]] ToolController* tools() const { return tools_; }
  /// The status bar's line, whole; on screen it is cut to fit.
  [[nodiscard]] const QString& status_text() const;
  [[nodiscard]] ElidedLabel* status_line() const { return status_line_; }

 signals:
  /// A read and parse came back and was handled (taken or dropped).
  void load_handled();
  /// A save's or an export's write came back and was handled.
  void export_handled();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  /// With unsaved edits or a write under way, closing goes the way of Quit.
  void closeEvent(QCloseEvent* event) override;

 private:
  using WriteResult = std::shared_ptr<message::WriteFinished>;

  void run(Task task);
  void make_actions();
  void add_menus();
  void add_toolbar_buttons(QHBoxLayout* buttons);
  void show_open_dialog();
  void start_load(std::string path, std::uint64_t request);
  // Saving, its questions, and the progress of loads and writes, in main_window_file.cpp.
  void set_up_file_work();
  void show_save_dialog(bool export_copy);
  void start_write(const Task& task);
  void stop_unwanted_write();
  void ask_losses(const Task& task);
  void ask_unsaved();
  void refresh_busy();
  void refresh();
  void refresh_inspector();
  void bounds_found();
  void show_status(const QString& status, const QString& detail = {});
  void show_shortcuts();
  void show_about();
  // Editing: tools, Edit menu and the inspector's fields, in main_window_edit.cpp.
  void wire_editing();
  void paste();
  void edited();
  void show_edits();

  Application app_;
  std::uint64_t shown_generation_ = UINT64_MAX;  // nothing shown yet

  std::array<QAction*, actions::action_count> actions_{};
  CanvasWidget* canvas_ = nullptr;
  QSplitter* middle_row_ = nullptr;
  InspectorPanel* inspector_panel_ = nullptr;
  WorkingDirectoryPanel* directory_panel_ = nullptr;
  QLabel* timeline_label_ = nullptr;
  QLabel* zoom_label_ = nullptr;
  ElidedLabel* status_line_ = nullptr;
  QLabel* cursor_label_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QToolButton* cancel_button_ = nullptr;
  QAction* cancel_action_ = nullptr;  // Esc
  QTimer busy_delay_;
  bool busy_started_ = false;  // the delay before the bar shows has begun
  QTimer busy_tick_;           // the bar follows the worker's count of bytes
  std::shared_ptr<format_core::Progress> load_progress_;
  std::shared_ptr<format_core::Progress> write_progress_;
  std::optional<std::uint64_t> running_write_;
  std::string running_write_path_;  // kept to name a write whose worker never answered
  std::stop_source write_stop_;
  QFutureWatcher<WriteResult> write_watcher_;
  LoadRunner* loads_ = nullptr;
  LineIndexKeeper* index_keeper_ = nullptr;  // the document's grid, rebuilt on a worker
  QPointer<QDialog> shortcuts_dialog_;
  std::unique_ptr<EditTarget> edit_target_;
  ToolController* tools_ = nullptr;
  std::shared_ptr<const canvas::LineIndex> shown_index_;  // the document's lines the canvas has
  QTimer facts_delay_;  // the inspector's facts follow edits once they pause
  // The box around the document's lines, walked on a worker once an edit took a line away.
  QFutureWatcher<std::optional<canvas::Box>> bounds_watcher_;
  std::shared_ptr<const canvas::LineIndex> bounds_lines_;
  bool bounds_again_ = false;
};

}  // namespace zandolo::studio
