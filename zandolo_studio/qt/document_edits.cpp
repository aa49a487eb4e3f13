/*
 * Passes the tools' questions and edits on to the Application. Lookups read its edits() and track
 * state, while changes go through the Application's own methods and end in the changed_ callback.
 * Adding, erasing and moving run the callback only when the Application's result says something
 * happened; select and end_gesture run it regardless. An eraser drag calls begin_gesture, then
 * erase as often as needed, then end_gesture.
 */
#include "document_edits.hpp"

namespace zandolo::studio {

DocumentEdits::DocumentEdits(Application& app, std::function<void()> changed)
    : app_(app), changed_(std::move(changed)) {}

std::optional<canvas::Point> DocumentEdits::line_end_near(canvas::Point at, double radius) const {
  return app_.edits().snap_to_line_end(at, radius);
}

std::optional<LineId> DocumentEdits::line_near(canvas::Point at, double radius) const {
  return app_.edits().hit_test(at, radius);
}

std::vector<LineId> DocumentEdits::lines_meeting(canvas::Box box) const {
  return app_.edits().lines_in_box(box);
}

std::vector<LineId> DocumentEdits::lines_touching(canvas::Point centre, double radius) const {
  return app_.edits().lines_in_circle(centre, radius);
}

std::vector<std::optional<canvas::Point>> DocumentEdits::rider_starts() const {
  std::vector<std::optional<canvas::Point>> starts;
  starts.reserve(app_.state().track.riders.size());
  for (const format_core::Rider& rider : app_.state().track.riders) {
    if (rider.start_position) {
      starts.push_back(canvas::Point{rider.start_position->x, rider.start_position->y});
    } else {
      // A rider without a start still takes a place, so entry i belongs to riders[i]. Leaving it
      // out would shift the later riders' indices.
      starts.push_back(std::nullopt);
    }
  }
  return starts;
}

bool DocumentEdits::is_selected(LineId id) const { return app_.edits().is_selected(id); }

std::size_t DocumentEdits::selected_count() const { return app_.edits().selected_count(); }

std::vector<ToolLine> DocumentEdits::selected_lines(std::size_t at_most) const {
  std::vector<ToolLine> lines;
  // Over the limit the answer is empty rather than the first few: with at_most 2, two selected
  // lines are both returned and three give none.
  if (app_.edits().selected_count() > at_most) return lines;
  for (const LineId id : app_.edits().selection()) {
    const LineFields fields = app_.line(id);
    lines.push_back({{fields.x1, fields.y1}, {fields.x2, fields.y2}, fields.kind});
  }
  return lines;
}

std::optional<canvas::Box> DocumentEdits::selection_bounds() const {
  return app_.selection_summary().bounds;
}

void DocumentEdits::select(std::span<const LineId> ids, SelectMode mode) {
  app_.select(ids, mode);
  changed_();
}

void DocumentEdits::add_line(canvas::Point a, canvas::Point b, canvas::LineKind kind) {
  if (app_.add_line(kind, a, b)) changed_();
}

void DocumentEdits::add_stroke(std::span<const canvas::Point> points, canvas::LineKind kind) {
  std::vector<LineFields> lines;
  lines.reserve(points.size());
  // Starting at 1 pairs each point with the one before it, so four points give three joined lines,
  // and no points or a single one give none.
  for (std::size_t i = 1; i < points.size(); ++i)
    lines.push_back(new_line(kind, points[i - 1], points[i], app_.edits().gravity_well_size()));
  // The whole stroke goes over in one call, and an empty result leaves the callback alone.
  if (!app_.add_lines(lines).empty()) changed_();
}

void DocumentEdits::begin_gesture() { app_.begin_gesture(); }

void DocumentEdits::end_gesture() {
  app_.end_gesture();
  changed_();
}

void DocumentEdits::erase(std::span<const LineId> ids) {
  if (app_.erase_lines(ids)) changed_();
}

void DocumentEdits::move_selection(canvas::Point by) {
  if (app_.move_selection(by.x, by.y)) changed_();
}

void DocumentEdits::move_rider_start(std::size_t rider, canvas::Point to) {
  if (app_.move_rider(rider, {to.x, to.y})) changed_();
}

}  // namespace zandolo::studio
