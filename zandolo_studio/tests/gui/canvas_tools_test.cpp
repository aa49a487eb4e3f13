/*
 * Drives the canvas tools with synthetic mouse and key events and checks what they ask of an edit
 * target. Events go to a real CanvasWidget. The ToolController attached to it turns them into
 * calls on a recording target, which answers queries from a plain list of lines and logs the
 * requested edits without applying them. A test therefore places lines or riders first, picks a
 * tool, sends a gesture, then reads the logs. Expected positions come from the same camera
 * conversions, so comparisons are made in track units to nearly full double precision.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "canvas_widget.hpp"
#include "edit_target.hpp"
#include "tool_controller.hpp"
#include "zandolo/studio/tools.hpp"

using namespace zandolo;
using namespace zandolo::studio;

namespace {

/// Records what the tools ask for; lines are numbered by their place in `lines`.
class RecordingTarget : public EditTarget {
 public:
  // The lines that queries see. Edits are only logged, so a line that was added, moved or erased
  // leaves this list as it was, and ids stay valid through a test.
  std::vector<ToolLine> lines;
  std::set<LineId> selected;
  // One entry per rider, empty for a rider without a start. The place in the list is the rider's
  // number, so empty entries must be kept.
  std::vector<std::optional<canvas::Point>> riders;
  std::vector<ToolLine> added;
  std::vector<std::vector<canvas::Point>> strokes;
  std::vector<LineId> erased;
  int gestures_begun = 0;
  int gestures_ended = 0;
  std::vector<canvas::Point> moves;
  std::vector<std::pair<std::size_t, canvas::Point>> rider_moves;

  // The set is Solid even for a line of Scenery kind; the number alone finds the line again, as an
  // index into `lines`.
  static LineId id(std::size_t i) { return {LineSet::Solid, std::uint32_t(i)}; }

  // Distance from a point to the segment, not to the endless line through it. For the segment
  // (0,0)-(10,0) and the point (13,4), t is 1.3, clamped to 1, and the distance is 5. A segment of
  // zero length takes t = 0, which avoids dividing by zero and measures to its single point.
  static double to_segment(canvas::Point p, const ToolLine& l) {
    const double dx = l.b.x - l.a.x, dy = l.b.y - l.a.y, len2 = dx * dx + dy * dy;
    const double t =
        len2 > 0 ? std::clamp(((p.x - l.a.x) * dx + (p.y - l.a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (l.a.x + dx * t), p.y - (l.a.y + dy * t));
  }

  std::optional<canvas::Point> line_end_near(canvas::Point at, double radius) const override {
    std::optional<canvas::Point> best;
    double best_d = radius;
    for (const ToolLine& l : lines) {
      for (const canvas::Point end : {l.a, l.b}) {
        const double d = std::hypot(end.x - at.x, end.y - at.y);
        // The best distance starts at the radius and the test is `<=`, so an end exactly on the
        // radius counts and the later of two equally near ends wins.
        if (d <= best_d) best = end, best_d = d;
      }
    }
    return best;
  }
  std::optional<LineId> line_near(canvas::Point at, double radius) const override {
    std::optional<LineId> best;
    double best_d = radius;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double d = to_segment(at, lines[i]);
      // Same rule as for line ends: the radius is inclusive, and between equally near lines the
      // one with the higher number is taken.
      if (d <= best_d) best = id(i), best_d = d;
    }
    return best;
  }
  std::vector<LineId> lines_meeting(canvas::Box box) const override {
    std::vector<LineId> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const ToolLine& l = lines[i];
      // Compares bounding boxes, edges included. A slanted line can thus be reported although its
      // stroke passes beside the box; the tests use level lines, where the two agree.
      if (std::max(l.a.x, l.b.x) >= box.min_x && std::min(l.a.x, l.b.x) <= box.max_x &&
          std::max(l.a.y, l.b.y) >= box.min_y && std::min(l.a.y, l.b.y) <= box.max_y)
        out.push_back(id(i));
    }
    return out;
  }
  std::vector<LineId> lines_touching(canvas::Point centre, double radius) const override {
    std::vector<LineId> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (to_segment(centre, lines[i]) <= radius) out.push_back(id(i));
    return out;
  }
  std::vector<std::optional<canvas::Point>> rider_starts() const override { return riders; }
  bool is_selected(LineId line) const override { return selected.contains(line); }
  std::size_t selected_count() const override { return selected.size(); }
  // The limit passed in is ignored and the whole selection is returned, ordered by id. Each
  // selected number must be a valid index into `lines`.
  std::vector<ToolLine> selected_lines(std::size_t) const override {
    std::vector<ToolLine> out;
    for (const LineId line : selected) out.push_back(lines[line.number]);
    return out;
  }
  std::optional<canvas::Box> selection_bounds() const override { return std::nullopt; }
  void select(std::span<const LineId> ids, SelectMode mode) override {
    // Replace with an empty list leaves nothing selected. The other modes keep what is there:
    // Toggle drops an id already present and falls through to the insert for a new one, while
    // removing an id that is not selected does nothing.
    if (mode == SelectMode::Replace) selected.clear();
    for (const LineId line : ids) {
      if (mode == SelectMode::Toggle && selected.contains(line)) {
        selected.erase(line);
      } else if (mode == SelectMode::Remove) {
        selected.erase(line);
      } else {
        selected.insert(line);
      }
    }
  }
  void add_line(canvas::Point a, canvas::Point b, canvas::LineKind kind) override {
    added.push_back({a, b, kind});
  }
  void add_stroke(std::span<const canvas::Point> points, canvas::LineKind) override {
    strokes.emplace_back(points.begin(), points.end());
  }
  void begin_gesture() override { ++gestures_begun; }
  void end_gesture() override { ++gestures_ended; }
  void erase(std::span<const LineId> ids) override {
    // Holds only while exactly one gesture is open, so it catches an erase sent before the begin
    // or after the end, where the final counts alone would look right.
    EXPECT_EQ(gestures_begun, gestures_ended + 1) << "erasing outside a gesture";
    // An erased line stays in `lines`, so a drag may report the same id more than once; compare
    // the result as a set.
    erased.insert(erased.end(), ids.begin(), ids.end());
  }
  void move_selection(canvas::Point by) override { moves.push_back(by); }
  void move_rider_start(std::size_t rider, canvas::Point to) override {
    rider_moves.emplace_back(rider, to);
  }
};

/// A canvas with tools on a fixed camera: not at a whole pixel, not at one pixel per unit, so
/// any rounding to pixels or to integers would show.
struct Bench {
  RecordingTarget target;
  CanvasWidget canvas{CanvasWidget::Renderer::Cpu, nullptr};
  // Declared last because it takes the addresses of the canvas and the target: they are built
  // before it and destroyed after it.
  ToolController tools{&canvas, &target};

  Bench() {
    // The conversions below pass 400 by 300 by hand; a change of size here must be made there too,
    // or the expected points drift from the real ones.
    canvas.resize(400, 300);
    canvas.set_camera({10.3, -4.7}, 1.5);
  }
  canvas::Point track(QPointF pixel) const {
    return canvas::track_point(canvas.state(), {pixel.x(), pixel.y()}, 400, 300);
  }
  QPointF pixel(canvas::Point track) const {
    const canvas::Point p = tools::pixel_of(canvas.state(), track, 400, 300);
    return {p.x, p.y};
  }
  void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
            Qt::KeyboardModifiers modifiers = {}) {
    // sendEvent delivers synchronously, so the tool has reacted by the time this returns and tests
    // can check the target without waiting.
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(&canvas, &event);
  }
  /// Press at `from`, move there in `steps` steps, release at `to`.
  void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}, int steps = 10,
            Qt::MouseButton button = Qt::LeftButton) {
    send(QEvent::MouseButtonPress, from, button, button, modifiers);
    // The last move has factor 1 and so reaches `to` before the release. With `steps` 0 the loop
    // is skipped, nothing is divided by zero, and press plus release make a plain click.
    for (int i = 1; i <= steps; ++i)
      send(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::NoButton, button,
           modifiers);
    send(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
  }
};

void expect_point(canvas::Point got, canvas::Point want) {
  EXPECT_DOUBLE_EQ(got.x, want.x);
  EXPECT_DOUBLE_EQ(got.y, want.y);
}

}  // namespace

TEST(CanvasTools, LineDrawsFromPressToReleaseInTrackUnits) {
  Bench bench;
  bench.tools.set_tool(tools::Tool::Line);
  bench.tools.set_line_kind(canvas::LineKind::Scenery);
  // Fractional pixel positions: a tool that rounded the cursor to whole pixels would miss the
  // expected ends.
  const QPointF from(100.25, 80.5), to(233.75, 190.125);
  bench.drag(from, to);
  ASSERT_EQ(bench.target.added.size(), 1u);
  expect_point(bench.target.added[0].a, bench.track(from));
  expect_point(bench.target.added[0].b, bench.track(to));
  EXPECT_EQ(bench.target.added[0].kind, canvas::LineKind::Scenery);

  // A press and release without movement draws nothing.
  bench.drag(from, from, {}, 0);
  EXPECT_EQ(bench.target.added.size(), 1u);

  // Shift: the angle snaps to a multiple of 15 degrees.
  bench.drag(from, from + QPointF(120, 37), Qt::ShiftModifier);
  ASSERT_EQ(bench.target.added.size(), 2u);
  const ToolLine& kept = bench.target.added[1];
  const double degrees =
      std::atan2(kept.b.y - kept.a.y, kept.b.x - kept.a.x) * 180.0 / std::numbers::pi;
  // The drag runs at about 17.1 degrees, so it has to be turned to pass. remainder() measures to
  // the nearest multiple, so 14.9999 gives -0.0001 and not almost 15. The next check rules out a
  // flat line, which is a multiple of 15 as well.
  EXPECT_NEAR(std::remainder(degrees, 15.0), 0.0, 1e-9) << degrees;
  EXPECT_NE(degrees, 0.0);
}

TEST(CanvasTools, LineEndsSnapToLineEndsWithinSixPixels) {
  Bench bench;
  bench.tools.set_tool(tools::Tool::Line);
  const canvas::Point end{40.0, 12.0};
  // The only line whose ends can catch the cursor. Lines drawn by the cases go to `added`, so one
  // case cannot become a snap target for the next.
  bench.target.lines.push_back({{-30.0, 0.0}, end, canvas::LineKind::Standard});
  const QPointF at = bench.pixel(end);
  struct Case {
    QPointF release;
    bool snap_on;
    bool snapped;
  };
  const Case cases[] = {
      {at + QPointF(4, -3), true, true},    // 5 pixels off: caught
      {at + QPointF(6, 3), true, false},    // 6.7 pixels off: not
      {at + QPointF(4, -3), false, false},  // snapping off
  };
  for (const Case& c : cases) {
    bench.target.added.clear();
    bench.tools.set_snap(c.snap_on);
    // The press is far from both ends of the existing line, so only the release can snap and only
    // `b` is checked.
    bench.drag(QPointF(20, 20), c.release);
    ASSERT_EQ(bench.target.added.size(), 1u);
    if (c.snapped) {
      expect_point(bench.target.added[0].b, end);
    } else {
      expect_point(bench.target.added[0].b, bench.track(c.release));
    }
  }
}

TEST(CanvasTools, PencilStrokeIsOneEditWithAPointEveryFewPixels) {
  Bench bench;
  bench.tools.set_tool(tools::Tool::Pencil);
  // A hundred moves of one pixel each, much finer than the spacing wanted, so the tool has to drop
  // most of them.
  bench.drag({50, 50}, {150, 50}, {}, 100);
  ASSERT_EQ(bench.target.strokes.size(), 1u);
  const auto& stroke = bench.target.strokes[0];
  // Over 100 pixels, 20 to 27 points mean an average spacing between about 5.3 and 3.8 pixels.
  EXPECT_GE(stroke.size(), 20u);
  EXPECT_LE(stroke.size(), 27u);
  expect_point(stroke.front(), bench.track({50, 50}));
  expect_point(stroke.back(), bench.track({150, 50}));
  // The final gap is left out, since the stroke must end at the release point however close the
  // previous point is. The 1e-9 absorbs rounding on the way from pixels to track units and back.
  for (std::size_t i = 1; i + 1 < stroke.size(); ++i) {
    const QPointF a = bench.pixel(stroke[i - 1]), b = bench.pixel(stroke[i]);
    EXPECT_GE(std::hypot(b.x() - a.x(), b.y() - a.y()), tools::pencil_step_pixels - 1e-9);
  }
  // A click is no stroke.
  bench.drag({60, 60}, {60, 60}, {}, 0);
  EXPECT_EQ(bench.target.strokes.size(), 1u);
}

TEST(CanvasTools, EraserDragIsOneGestureAndItsRadiusFollowsTheBrackets) {
  Bench bench;
  bench.tools.set_tool(tools::Tool::Eraser);
  // Two upright lines the drag crosses, one well away.
  for (const double x : {120.0, 200.0, 330.0}) {
    bench.target.lines.push_back(
        {bench.track({x, 100}), bench.track({x, 200}), canvas::LineKind::Standard});
  }
  // The moves land at x = 153.3, 206.7 and 260, so the line at 120 is 20 pixels from the nearest
  // event. With a smaller radius it is caught only if the path between events is erased too. The
  // line at 330 stays 70 pixels away.
  bench.drag({100, 150}, {260, 150}, {}, 3);  // fast: three big steps
  EXPECT_EQ(bench.target.gestures_begun, 1);
  EXPECT_EQ(bench.target.gestures_ended, 1);
  std::set<LineId> erased(bench.target.erased.begin(), bench.target.erased.end());
  EXPECT_EQ(erased, (std::set<LineId>{RecordingTarget::id(0), RecordingTarget::id(1)}));

  const double radius = bench.tools.eraser_radius();
  QTest::keyClick(&bench.canvas, Qt::Key_BracketRight);
  EXPECT_GT(bench.tools.eraser_radius(), radius);
  // One step up and two down must end below the starting radius, which shows that both keys work.
  QTest::keyClick(&bench.canvas, Qt::Key_BracketLeft);
  QTest::keyClick(&bench.canvas, Qt::Key_BracketLeft);
  EXPECT_LT(bench.tools.eraser_radius(), radius);
}

TEST(CanvasTools, SelectPicksTogglesBandsAndMoves) {
  Bench bench;
  bench.tools.set_tool(tools::Tool::Select);
  bench.target.lines = {
      {bench.track({100, 100}), bench.track({200, 100}), canvas::LineKind::Standard},
      {bench.track({100, 200}), bench.track({200, 200}), canvas::LineKind::Scenery},
  };
  const LineId first = RecordingTarget::id(0), second = RecordingTarget::id(1);
  bench.drag({150, 102}, {150, 102}, {}, 0);  // two pixels off the first line
  EXPECT_EQ(bench.target.selected, std::set<LineId>{first});
  bench.drag({150, 199}, {150, 199}, Qt::ShiftModifier, 0);
  EXPECT_EQ(bench.target.selected, (std::set<LineId>{first, second}));
  bench.drag({150, 101}, {150, 101}, Qt::ShiftModifier, 0);
  EXPECT_EQ(bench.target.selected, std::set<LineId>{second});
  bench.drag({150, 150}, {150, 150}, {}, 0);  // a click on nothing clears
  EXPECT_TRUE(bench.target.selected.empty());
  // The press is about 14 pixels from the nearest line end, so it starts a band and not a move.
  // The band covers y from 90 to 150: the line at 100 is inside, the one at 200 is not.
  bench.drag({90, 90}, {210, 150});  // the band meets only the first line
  EXPECT_EQ(bench.target.selected, std::set<LineId>{first});
  // Neither the clicks nor the band may count as a move.
  EXPECT_TRUE(bench.target.moves.empty());

  // Dragging the selected line moves the selection by what the cursor moved, in track units.
  bench.drag({120, 100}, {150, 140});
  // Ten mouse moves still give a single request, holding the whole offset: 30 by 40 pixels is
  // about 10.6 by 14.1 track units at this zoom.
  ASSERT_EQ(bench.target.moves.size(), 1u);
  const canvas::Point from = bench.track({120, 100}), to = bench.track({150, 140});
  expect_point(bench.target.moves[0], {to.x - from.x, to.y - from.y});
  // Arrow keys nudge by one pixel's worth.
  QTest::keyClick(&bench.canvas, Qt::Key_Left);
  ASSERT_EQ(bench.target.moves.size(), 2u);
  // At zoom 1.5 a track unit spans 2^1.5 pixels, so one pixel is 2^-1.5, about 0.354 units.
  expect_point(bench.target.moves[1], {-std::exp2(-1.5), 0.0});
}

TEST(CanvasTools, RiderStartsAreDraggedWithSelectWhenShown) {
  Bench bench;
  bench.tools.set_tool(tools::Tool::Select);
  // The empty middle entry checks numbering: dragging the last marker must report rider 2, not 1.
  bench.target.riders = {canvas::Point{0, 0}, std::nullopt, canvas::Point{30, 10}};
  const QPointF marker = bench.pixel({30, 10});
  bench.drag(marker, marker + QPointF(20, 0));
  EXPECT_TRUE(bench.target.rider_moves.empty()) << "markers hidden: nothing to drag";
  bench.tools.set_show_riders(true);
  bench.drag(marker, marker + QPointF(20, 0));
  ASSERT_EQ(bench.target.rider_moves.size(), 1u);
  EXPECT_EQ(bench.target.rider_moves[0].first, 2u);
  // The request carries the new position, not an offset: 20 pixels right of x = 30 is about 37.07.
  expect_point(bench.target.rider_moves[0].second, {30 + 20 * std::exp2(-1.5), 10});
}

TEST(CanvasTools, EveryToolPansWithMiddleDragAndSpaceOnlyHandWithLeft) {
  Bench bench;
  const canvas::Point start = bench.canvas.state().position;
  const double unit = std::exp2(-1.5);
  bench.drag({200, 150}, {180, 150});  // Hand, the default: the canvas pans itself
  // The content follows the cursor, so the camera goes the other way: 20 pixels left moves it
  // about 7.07 units right.
  EXPECT_NEAR(bench.canvas.state().position.x, start.x + 20 * unit, 1e-9);

  bench.tools.set_tool(tools::Tool::Line);
  // Puts the camera back after the Hand drag so that the next offsets are again measured from
  // `start`.
  bench.canvas.set_camera(start, 1.5);
  bench.drag({200, 150}, {200, 130}, {}, 5, Qt::MiddleButton);
  EXPECT_NEAR(bench.canvas.state().position.y, start.y + 20 * unit, 1e-9);
  QTest::keyPress(&bench.canvas, Qt::Key_Space);
  bench.drag({200, 150}, {210, 150});
  QTest::keyRelease(&bench.canvas, Qt::Key_Space);
  // Comparing with `start` is still right here, because the middle drag changed only y.
  EXPECT_NEAR(bench.canvas.state().position.x, start.x - 10 * unit, 1e-9);
  // `added` is not cleared in this test, so this covers the middle drag as well as the one with
  // Space held.
  EXPECT_TRUE(bench.target.added.empty()) << "panning drew a line";
  // The cursor tells the tool.
  EXPECT_EQ(bench.canvas.cursor().shape(), Qt::CrossCursor);
  bench.tools.set_tool(tools::Tool::Select);
  EXPECT_EQ(bench.canvas.cursor().shape(), Qt::ArrowCursor);
  bench.tools.set_tool(tools::Tool::Hand);
  EXPECT_EQ(bench.canvas.cursor().shape(), Qt::OpenHandCursor);
}
