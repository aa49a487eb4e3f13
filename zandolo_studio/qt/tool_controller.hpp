#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <optional>
#include <vector>

#include "edit_target.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/viewport.hpp"
#include "zandolo/studio/tools.hpp"

class QPainter;
class QWidget;

namespace zandolo::studio {

class CanvasWidget;

/// The canvas tools: turns presses, drags and keys on the canvas into edits of the document and
/// draws what is under way (a line being drawn, the eraser, the selection, rider starts) on a
/// layer over the finished picture, so a drag never redraws the track. With the Hand tool the
/// canvas pans as it always has; in every tool the wheel zooms, a middle drag pans, and a left
/// drag with Space held pans.
class ToolController : public QObject {
  Q_OBJECT

 public:
  ToolController(CanvasWidget* canvas, EditTarget* target);
  ~ToolController() override;

  void set_tool(tools::Tool tool);
  [[nodiscard]] tools::Tool tool() const { return tool_; }
  /// The kind of the lines the Line and Pencil tools draw.
  void set_line_kind(canvas::LineKind kind);
  [[nodiscard]] canvas::LineKind line_kind() const { return kind_; }
  void set_snap(bool on) { snap_ = on; }
  [[nodiscard]] bool snap() const { return snap_; }
  void set_show_riders(bool on);
  [[nodiscard]] bool show_riders() const { return show_riders_; }
  /// In canvas pixels.
  [[nodiscard]] double eraser_radius() const { return eraser_radius_; }

  /// Moves the selection by whole pixels at the current zoom.
  void nudge(int dx, int dy);
  /// The document or its selection changed under the tools (an edit, undo, a load): the layer
  /// is drawn again from it.
  void document_changed();
  /// The layer the tools draw on, over the canvas's picture.
  [[nodiscard]] QWidget* overlay() const;
  /// Where the cursor was last over the canvas, in track units; absent once it left.
  [[nodiscard]] std::optional<canvas::Point> cursor_track_point() const;

  /// Draws the layer; called by the layer's paint event.
  void paint(QPainter& painter) const;

 signals:
  /// Esc on the canvas with nothing under way: the window clears the selection.
  void escape_pressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Drag { None, Pan, Line, Pencil, Erase, Band, Move, Rider };

  bool mouse_press(QEvent* event);
  bool mouse_move(QEvent* event);
  bool mouse_release(QEvent* event);
  bool key_press(QEvent* event);
  bool key_release(QEvent* event);
  void press_select(QPointF pixel, bool shift);
  void release_select(QPointF pixel, bool shift);
  void erase_along(QPointF from, QPointF to);
  void cancel_drag();
  void update_cursor();
  void repaint_layer();
  [[nodiscard]] canvas::Point track_of(QPointF pixel) const;
  [[nodiscard]] QPointF pixel_of(canvas::Point track) const;
  [[nodiscard]] double units_per_pixel() const;
  [[nodiscard]] canvas::Point line_end_at(QPointF pixel, bool shift, bool* snapped) const;
  [[nodiscard]] std::optional<std::size_t> rider_at(QPointF pixel) const;

  CanvasWidget* canvas_;
  EditTarget* target_;
  QWidget* layer_ = nullptr;
  tools::Tool tool_ = tools::Tool::Hand;
  canvas::LineKind kind_ = canvas::LineKind::Standard;
  bool snap_ = true;
  bool show_riders_ = false;
  bool space_held_ = false;
  double eraser_radius_ = tools::eraser_start_pixels;
  std::vector<ToolLine> highlighted_;        // the selected lines, while few enough to draw
  std::optional<canvas::Box> selected_box_;  // around them, when too many

  Drag drag_ = Drag::None;
  Qt::MouseButton drag_button_ = Qt::NoButton;
  QPointF press_pixel_;
  QPointF last_pixel_;
  bool moved_ = false;
  std::optional<QPointF> cursor_;  // over the canvas
  canvas::Point line_start_;
  canvas::Point line_end_;
  bool start_snapped_ = false;
  bool end_snapped_ = false;
  std::optional<canvas::Point> hover_snap_;  // the line end a press would start from
  std::vector<canvas::Point> stroke_;
  std::optional<LineId> pressed_line_;
  std::size_t dragged_rider_ = 0;
  canvas::Point rider_start_;
};

}  // namespace zandolo::studio
