/*
 * Declares the EditTarget that works on a live Application. It keeps no copy of lines, riders or
 * selection, so each answer reflects the Application's state at the time of the call. The const
 * queries leave the callback alone; the edits run it on the caller's thread, before they return,
 * so whatever it does has finished by the time the tool goes on.
 */
#pragma once

#include <functional>

#include "edit_target.hpp"
#include "zandolo/studio/application.hpp"

namespace zandolo::studio {

/// The tools' edits carried out by the Application on its document. After every change
/// `changed` runs, so the window shows it.
class DocumentEdits : public EditTarget {
 public:
  DocumentEdits(Application& app, std::function<void()> changed);

  [[nodiscard]] std::optional<canvas::Point> line_end_near(canvas::Point at,
                                                           double radius) const override;
  [[nodiscard]] std::optional<LineId> line_near(canvas::Point at, double radius) const override;
  [[nodiscard]] std::vector<LineId> lines_meeting(canvas::Box box) const override;
  [[nodiscard]] std::vector<LineId> lines_touching(canvas::Point centre,
                                                   double radius) const override;
  [[nodiscard]] std::vector<std::optional<canvas::Point>> rider_starts() const override;
  [[nodiscard]] bool is_selected(LineId id) const override;
  [[nodiscard]] std::size_t selected_count() const override;
  [[nodiscard]] std::vector<ToolLine> selected_lines(std::size_t at_most) const override;
  [[nodiscard]] std::optional<canvas::Box> selection_bounds() const override;
  void select(std::span<const LineId> ids, SelectMode mode) override;
  void add_line(canvas::Point a, canvas::Point b, canvas::LineKind kind) override;
  void add_stroke(std::span<const canvas::Point> points, canvas::LineKind kind) override;
  void begin_gesture() override;
  void end_gesture() override;
  void erase(std::span<const LineId> ids) override;
  void move_selection(canvas::Point by) override;
  void move_rider_start(std::size_t rider, canvas::Point to) override;

 private:
  // Not owned: the Application must outlive this object.
  Application& app_;
  // Called without a check for emptiness, so the constructor must be given a real callable;
  // calling an empty std::function throws std::bad_function_call.
  std::function<void()> changed_;
};

}  // namespace zandolo::studio
