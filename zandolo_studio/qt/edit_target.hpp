#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/canvas/viewport.hpp"
#include "zandolo/studio/track_edits.hpp"

namespace zandolo::studio {

/// A line as the tools draw it over the picture: where it lies and its colour.
struct ToolLine {
  canvas::Point a;
  canvas::Point b;
  canvas::LineKind kind = canvas::LineKind::Standard;
};

/// What the canvas tools ask of the document and do to it; the window answers through the
/// document's edits. Points and radii are in track units. Each edit is one undo step.
class EditTarget {
 public:
  virtual ~EditTarget() = default;

  [[nodiscard]] virtual std::optional<canvas::Point> line_end_near(canvas::Point at,
                                                                   double radius) const = 0;
  [[nodiscard]] virtual std::optional<LineId> line_near(canvas::Point at, double radius) const = 0;
  [[nodiscard]] virtual std::vector<LineId> lines_meeting(canvas::Box box) const = 0;
  [[nodiscard]] virtual std::vector<LineId> lines_touching(canvas::Point centre,
                                                           double radius) const = 0;
  /// Rider starts, in rider order; a rider without a start has none.
  [[nodiscard]] virtual std::vector<std::optional<canvas::Point>> rider_starts() const = 0;

  [[nodiscard]] virtual bool is_selected(LineId id) const = 0;
  [[nodiscard]] virtual std::size_t selected_count() const = 0;
  /// The selected lines to highlight; none when there are more than `at_most`.
  [[nodiscard]] virtual std::vector<ToolLine> selected_lines(std::size_t at_most) const = 0;
  [[nodiscard]] virtual std::optional<canvas::Box> selection_bounds() const = 0;
  virtual void select(std::span<const LineId> ids, SelectMode mode) = 0;

  virtual void add_line(canvas::Point a, canvas::Point b, canvas::LineKind kind) = 0;
  /// A pencil stroke through `points`: one line between each two, one undo step.
  virtual void add_stroke(std::span<const canvas::Point> points, canvas::LineKind kind) = 0;
  /// An eraser drag: the lines erased between the two calls are one undo step.
  virtual void begin_gesture() = 0;
  virtual void end_gesture() = 0;
  virtual void erase(std::span<const LineId> ids) = 0;
  virtual void move_selection(canvas::Point by) = 0;
  virtual void move_rider_start(std::size_t rider, canvas::Point to) = 0;
};

}  // namespace zandolo::studio
