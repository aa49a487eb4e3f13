// The window's editing: the canvas tools, the Edit menu, the line kinds and the inspector's
// fields, all carried out by the Application's edits.
#include <QAction>
#include <QApplication>
#include <QClipboard>

#include "canvas_widget.hpp"
#include "document_edits.hpp"
#include "inspector_fields.hpp"
#include "inspector_panel.hpp"
#include "line_index_keeper.hpp"
#include "main_window.hpp"
#include "tool_controller.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

// Turns UTF-8 bytes into a QString; the length is passed along because a string_view need not end
// in a zero byte.
QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

// Connects actions, tools and inspector fields to the Application. Whatever changes the document
// or selection ends in edited(), which brings the canvas, menus and inspector back in step.
void MainWindow::wire_editing() {
  using actions::ActionId;
  // The edit target comes first because the tool controller is built on it. Its callback sends
  // edits made through it down the same edited() path as the menu entries.
  edit_target_ = std::make_unique<DocumentEdits>(app_, [this] { edited(); });
  tools_ = new ToolController(canvas_, edit_target_.get());
  // Rows of the action table stay disabled until wired; this helper enables one and returns it so
  // that it can go straight into connect().
  const auto enable = [this](ActionId id) {
    QAction* entry = action(id);
    entry->setEnabled(true);
    return entry;
  };

  const std::pair<ActionId, tools::Tool> tool_rows[] = {
      {ActionId::Hand, tools::Tool::Hand},     {ActionId::Select, tools::Tool::Select},
      {ActionId::Line, tools::Tool::Line},     {ActionId::Pencil, tools::Tool::Pencil},
      {ActionId::Eraser, tools::Tool::Eraser},
  };
  for (const auto& [id, tool] : tool_rows) {
    // Switching tools can toggle two actions, the one left and the one chosen; only the one turned
    // on sets the tool.
    connect(enable(id), &QAction::toggled, this, [this, tool](bool on) {
      if (on) tools_->set_tool(tool);
    });
  }
  // Checked after connecting, so that going from unchecked to checked runs the handler above and
  // gives the controller its first tool.
  action(ActionId::Hand)->setChecked(true);

  const std::pair<ActionId, canvas::LineKind> kind_rows[] = {
      {ActionId::Standard, canvas::LineKind::Standard},
      {ActionId::Acceleration, canvas::LineKind::Acceleration},
      {ActionId::Scenery, canvas::LineKind::Scenery},
  };
  for (const auto& [id, kind] : kind_rows) {
    connect(enable(id), &QAction::toggled, this, [this, kind](bool on) {
      if (on) tools_->set_line_kind(kind);
    });
  }
  action(ActionId::Standard)->setChecked(true);

  QAction* snap = enable(ActionId::SnapToLineEnds);
  // toggled reports changes only, so the state the action already has is handed over once by hand;
  // Riders below needs the same.
  tools_->set_snap(snap->isChecked());
  connect(snap, &QAction::toggled, tools_, &ToolController::set_snap);
  QAction* riders = enable(ActionId::Riders);
  tools_->set_show_riders(riders->isChecked());
  connect(riders, &QAction::toggled, tools_, &ToolController::set_show_riders);

  connect(enable(ActionId::Undo), &QAction::triggered, this, [this] {
    // When there was no step to take back, nothing is redrawn.
    if (app_.undo()) edited();
  });
  connect(enable(ActionId::Redo), &QAction::triggered, this, [this] {
    if (app_.redo()) edited();
  });
  connect(enable(ActionId::Cut), &QAction::triggered, this, [this] {
    const std::string lines = app_.cut_selection();
    // An empty result leaves the clipboard with what it held and skips the refresh.
    if (lines.empty()) return;
    QGuiApplication::clipboard()->setText(text(lines));
    edited();
  });
  connect(enable(ActionId::Copy), &QAction::triggered, this, [this] {
    const std::string lines = app_.copy_selection();
    // Copying leaves document and selection alone, so edited() is not called.
    if (!lines.empty()) QGuiApplication::clipboard()->setText(text(lines));
  });
  connect(enable(ActionId::Paste), &QAction::triggered, this, [this] { paste(); });
  connect(enable(ActionId::Delete), &QAction::triggered, this, [this] {
    if (app_.delete_selection()) edited();
  });
  connect(enable(ActionId::SelectAll), &QAction::triggered, this, [this] {
    app_.select_all();
    edited();
  });
  connect(enable(ActionId::Flip), &QAction::triggered, this, [this] {
    if (app_.flip_selection()) edited();
  });
  connect(tools_, &ToolController::escape_pressed, this, [this] {
    // During a load, or with nothing selected, Escape leaves the selection alone and causes no
    // redraw.
    if (app_.loading() || app_.edits().selected_count() == 0) return;
    app_.clear_selection();
    edited();
  });

  InspectorFields* fields = inspector_panel_->fields();
  connect(fields, &InspectorFields::line_fields_edited, this,
          [this](double multiplier, bool flipped, bool left, bool right) {
            const SelectionSummary summary = app_.selection_summary();
            // The fields describe one line, so an edit arriving when the selection is anything
            // else is dropped.
            if (!summary.only || !summary.fields) return;
            // Starts from the line as it is now, so values the signal does not carry, such as the
            // end points, are kept.
            LineFields line = *summary.fields;
            if (line.kind == canvas::LineKind::Scenery) return;
            line.multiplier = multiplier;
            // The kind follows from the multiplier rather than being chosen separately; scenery
            // lines were turned away above.
            line.kind = canvas::solid_kind(multiplier);
            line.flipped = flipped;
            line.left_extended = left;
            line.right_extended = right;
            // The id that set_line returns is selected before edited() runs, so the inspector is
            // refilled from the changed line. Without an id, selection and display stay as they
            // are.
            if (const auto id = app_.set_line(*summary.only, line)) {
              app_.select({&*id, 1}, SelectMode::Replace);
              edited();
            }
          });
  connect(fields, &InspectorFields::text_edited, this,
          [this](TrackText which, std::optional<std::string> value) {
            if (app_.set_text(which, std::move(value))) edited();
          });
  connect(fields, &InspectorFields::offset_edited, this, [this](std::optional<double> offset) {
    if (app_.set_audio_offset(offset)) edited();
  });
  // A fresh grid for the document's lines: the canvas takes it like an edit's.
  connect(index_keeper_, &LineIndexKeeper::rebuilt, this, [this] { edited(); });
  // The facts list is laid out again once edits pause, never on each drag step.
  facts_delay_.setSingleShot(true);
  // Each edit restarts this wait: with edits at 0, 300 and 600 ms, the facts are laid out once, at
  // about 1000 ms.
  facts_delay_.setInterval(400);
  connect(&facts_delay_, &QTimer::timeout, this, &MainWindow::refresh_inspector);
  // No edit has happened yet, so this first call fills the fields and disables entries enabled
  // above that have nothing to act on, such as Undo without a step.
  show_edits();
}

void MainWindow::paste() {
  const QString clipboard = QGuiApplication::clipboard()->text();
  // At the cursor when it is over the canvas, else at the middle of the view.
  const canvas::Point at = tools_->cursor_track_point().value_or(canvas_->state().position);
  auto pasted = app_.paste(clipboard.toStdString(), at);
  // On failure the reason goes to the status bar and the refresh is skipped.
  if (!pasted) {
    show_status(u"Nothing to paste: "_s + text(pasted.error()));
    return;
  }
  edited();
}

// Common end of edits, selection changes and grid rebuilds. The canvas gets its lines before
// show_edits() tells the tools that the document changed.
void MainWindow::edited() {
  refresh();
  // A change of selection leaves the lines as they were: the picture stays. A new track's
  // lines whose grid could not be built are drawn without one.
  if (app_.line_index() != shown_index_ || (!canvas_->lines_current() && !index_keeper_->busy())) {
    // Remembering the index handed over lets the next call tell by pointer whether the lines
    // changed; a mere change of selection then skips show_lines().
    shown_index_ = app_.line_index();
    canvas_->show_lines(shown_index_);
  }
  show_edits();
  facts_delay_.start();
}

void MainWindow::show_edits() {
  using actions::ActionId;
  const TrackEdits& edits = app_.edits();
  // "Undo Erase 3 lines": the entry names the step it takes back.
  const auto history_entry = [this](ActionId id, bool can, const std::optional<std::string>& step) {
    const actions::ActionRow& row = actions::row(id);
    // Built afresh from the table's row each time; appending to the entry's present text would
    // pile up the names of earlier steps.
    const std::string label = actions::marked_label(row.label, row.mnemonic);
    QAction* entry = action(id);
    entry->setEnabled(can);
    // Without a step the entry falls back to its bare label.
    entry->setText(step ? text(label) + u' ' + text(*step) : text(label));
  };
  history_entry(ActionId::Undo, edits.can_undo(), edits.undo_label());
  history_entry(ActionId::Redo, edits.can_redo(), edits.redo_label());
  const bool selected = edits.selected_count() > 0;
  // These four act on the selection, so they are enabled only while at least one line is selected;
  // Select all needs just a line in the document.
  for (const ActionId id : {ActionId::Cut, ActionId::Copy, ActionId::Delete, ActionId::Flip})
    action(id)->setEnabled(selected);
  action(ActionId::SelectAll)->setEnabled(edits.line_count() > 0);
  tools_->document_changed();

  InspectorFields* fields = inspector_panel_->fields();
  const SelectionSummary summary = app_.selection_summary();
  // Three cases: nothing selected, a single line whose fields can be edited, and otherwise the
  // counts by kind with the bounds around the selection.
  if (summary.total() == 0) {
    fields->show_nothing_selected();
  } else if (summary.only && summary.fields) {
    const LineFields& line = *summary.fields;
    fields->show_line({line.kind,
                       {line.x1, line.y1},
                       {line.x2, line.y2},
                       line.multiplier,
                       line.flipped,
                       line.left_extended,
                       line.right_extended});
  } else {
    fields->show_lines({summary.standard_lines, summary.acceleration_lines, summary.scenery_lines,
                        summary.bounds});
  }
  // The track's texts do not depend on the selection, so they are refreshed in all three cases.
  fields->show_texts(app_.state().track);
}

}  // namespace zandolo::studio
