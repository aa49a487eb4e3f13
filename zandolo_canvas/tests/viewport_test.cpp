/*
 * Feeds window events to the canvas's update function and checks the pan, zoom, drag flag and
 * returned action that result. Cursor positions go in as window coordinates, mostly given as
 * offsets from the canvas centre, together with the rectangle the canvas fills. Each table row
 * starts from a fresh state and, in the drag tests, that state carries from one step to the next,
 * so the order of the steps matters. The last test asks for the cursor shape, which depends on the
 * drag flag and on whether the cursor is over the canvas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "zandolo/canvas/viewport.hpp"

using namespace zandolo::canvas;

namespace {

// The canvas sits at (10, 20) in the window, 200 × 100 pixels: its centre is window (110, 70).
constexpr Bounds bounds{10.0, 20.0, 200.0, 100.0};
constexpr Point centre{110.0, 70.0};

// One event with the cursor as it stands when the event arrives; an absent cursor means its
// position is unknown.
struct Step {
  Event event;
  std::optional<Point> cursor;  // window coordinates
};

// Turns an offset from the canvas centre into window coordinates: at(40, -20) is (150, 50).
Point at(double dx, double dy) { return {centre.x + dx, centre.y + dy}; }
Step press(Point p, MouseButton b = MouseButton::Left) { return {ButtonPressed{b}, p}; }
Step release(std::optional<Point> p, MouseButton b = MouseButton::Left) {
  return {ButtonReleased{b}, p};
}
Step move(std::optional<Point> p) { return {CursorMoved{}, p}; }
// Scrolls vertically by lines; the case with a pixel wheel builds its event by hand.
Step wheel(double dy, Point p) { return {WheelScrolled{WheelScrolled::Unit::Lines, 0.0, dy}, p}; }

}  // namespace

// The position moves against the cursor, by the pixels dragged divided by 2^zoom: a drag of (10,
// -4) gives (-10, 4) at zoom 0 and (-5, 2) at zoom 1.
TEST(CanvasUpdate, PanDragAndRelease) {
  struct Case {
    std::string_view name;
    double zoom;
    std::vector<Step> steps;
    Point position;
    bool dragging;
    Action last;
  };
  // Left of the canvas, whose left edge is at x = 10, but level with its centre.
  const Point outside{5.0, 70.0};
  // The canvas spans x from 10 up to but not including 210. Leaving it ends a drag for good: in
  // the case that comes back with the button held, the first move pans to -5, and the later move
  // to 20 changes nothing because no new press was made.
  const Case cases[] = {
      {"drag at zoom 0",
       0.0,
       {press(at(0, 0)), move(at(10, -4))},
       {-10.0, 4.0},
       true,
       Action::Redraw},
      {"drag at zoom 1",
       1.0,
       {press(at(0, 0)), move(at(10, -4))},
       {-5.0, 2.0},
       true,
       Action::Redraw},
      {"move without drag", 0.0, {move(at(10, -4))}, {}, false, Action::None},
      {"release ends the drag",
       0.0,
       {press(at(0, 0)), release(at(0, 0)), move(at(10, 0))},
       {},
       false,
       Action::None},
      {"release outside",
       0.0,
       {press(at(0, 0)), release(outside), move(at(10, 0))},
       {},
       false,
       Action::None},
      {"back in with the button held",
       0.0,
       {press(at(0, 0)), move(at(5, 0)), move(outside), move(at(20, 0))},
       {-5.0, 0.0},
       false,
       Action::None},
      {"unknown cursor ends the drag",
       0.0,
       {press(at(0, 0)), {OtherEvent{}, std::nullopt}},
       {},
       false,
       Action::None},
      {"the right edge is outside", 0.0, {press({210.0, 70.0})}, {}, false, Action::None},
      {"the left edge is inside", 0.0, {press({10.0, 70.0})}, {}, true, Action::None},
      {"other buttons",
       0.0,
       {press(at(0, 0), MouseButton::Right), press(at(0, 0), MouseButton::Middle),
        press(at(0, 0), MouseButton::Back), press(at(0, 0), MouseButton::Forward),
        press(at(0, 0), MouseButton::Other), move(at(10, 0))},
       {},
       false,
       Action::None},
      {"other button release keeps the drag",
       0.0,
       {press(at(0, 0)), release(at(0, 0), MouseButton::Right), move(at(3, 0))},
       {-3.0, 0.0},
       true,
       Action::Redraw},
      {"pixel wheel",
       0.0,
       {{WheelScrolled{WheelScrolled::Unit::Pixels, 0.0, 3.0}, at(40, 20)}},
       {},
       false,
       Action::None},
      {"entered and left",
       0.0,
       {{CursorEntered{}, at(1, 1)}, {CursorLeft{}, at(1, 1)}},
       {},
       false,
       Action::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanvasState state;
    state.zoom = c.zoom;
    Action last = Action::None;
    // Each call overwrites the action, so only the one returned for the final step is compared.
    for (const Step& step : c.steps) last = update(state, step.event, bounds, step.cursor);
    EXPECT_EQ(state.position, c.position);
    EXPECT_EQ(state.zoom, c.zoom);
    EXPECT_EQ(state.dragging, c.dragging);
    EXPECT_EQ(last, c.last);
  }
}

TEST(CanvasUpdate, MoveWithoutDragOnlyRemembersTheCursor) {
  CanvasState state;
  // The position is stored even with no drag under way: window (117, 78) less the canvas origin
  // (10, 20) gives (107, 58).
  EXPECT_EQ(update(state, CursorMoved{}, bounds, at(7, 8)), Action::None);
  EXPECT_EQ(state.last_cursor, (Point{107.0, 58.0}));  // canvas pixels
}

// Zooming from z to z' at offset o from the centre must shift the position by o * (2^-z - 2^-z')
// to hold the point under the cursor still. Three lines in from zoom 0 at offset 40 give 40 * (1 -
// 1/8) = 35.
TEST(CanvasUpdate, WheelKeepsTheTrackPointUnderTheCursor) {
  struct Case {
    double zoom;
    double dy;
    Point offset;  // cursor from the canvas centre, pixels
    Point position;
    double new_zoom;
  };
  // Zoom stays within -20 to 20, and the shift follows the clamped value: 19.5 plus 2 stops at 20,
  // so the position moves only by what that half step needs. An infinite scroll also ends at 20.
  const Case cases[] = {
      {0.0, 1.0, {0, 0}, {0.0, 0.0}, 1.0},          // at the centre nothing moves
      {0.0, 1.0, {40, -20}, {20.0, -10.0}, 1.0},    // o / 2^(z+1)
      {0.0, -1.0, {40, -20}, {-40.0, 20.0}, -1.0},  // -o / 2^z
      {2.0, -1.0, {40, -20}, {-10.0, 5.0}, 1.0},
      {0.0, 3.0, {40, 0}, {35.0, 0.0}, 3.0},                            // several lines at once
      {0.0, 0.5, {40, 0}, {40.0 * (1.0 - std::exp2(-0.5)), 0.0}, 0.5},  // touchpad fraction
      {0.0, 0.0, {40, 0}, {0.0, 0.0}, 0.0},                             // horizontal scroll only
      {0.0, -0.0, {40, 0}, {0.0, 0.0}, 0.0},
      {19.5, 2.0, {40, 0}, {40.0 * (std::exp2(-19.5) - std::exp2(-20.0)), 0.0}, 20.0},
      {-19.0, -5.0, {0, 0}, {0.0, 0.0}, -20.0},
      {0.0, INFINITY, {0, 0}, {0.0, 0.0}, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " dy " << c.dy);
    CanvasState state;
    state.zoom = c.zoom;
    const Point cursor = at(c.offset.x, c.offset.y);
    // The track_point function takes canvas pixels, whereas update takes the window position and
    // the bounds.
    const Point local{cursor.x - bounds.x, cursor.y - bounds.y};
    const Point before = track_point(state, local, bounds.width, bounds.height);
    // A redraw is expected even when the scroll is zero and the view stays as it was.
    EXPECT_EQ(update(state, wheel(c.dy, cursor).event, bounds, cursor), Action::Redraw);
    EXPECT_DOUBLE_EQ(state.zoom, c.new_zoom);
    EXPECT_NEAR(state.position.x, c.position.x, 1e-12);
    EXPECT_NEAR(state.position.y, c.position.y, 1e-12);
    // Same canvas pixel, now read through the new zoom and position.
    const Point after = track_point(state, local, bounds.width, bounds.height);
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
  }
}

TEST(CanvasUpdate, NanWheelChangesNothing) {
  CanvasState state;
  update(state, wheel(NAN, at(40, 0)).event, bounds, at(40, 0));
  EXPECT_EQ(state, CanvasState{});
}

// Being off the canvas, or having no known cursor, outranks the drag flag: x = 210 lies on the
// excluded right edge, so even a dragging state gives no special shape there.
TEST(CanvasUpdate, CursorShapes) {
  struct Case {
    bool dragging;
    std::optional<Point> cursor;
    Interaction want;
  };
  const Case cases[] = {
      {false, at(0, 0), Interaction::Grab},        {true, at(0, 0), Interaction::Grabbing},
      {false, Point{0.0, 0.0}, Interaction::None}, {true, Point{210.0, 70.0}, Interaction::None},
      {true, std::nullopt, Interaction::None},
  };
  for (const Case& c : cases) {
    CanvasState state;
    state.dragging = c.dragging;
    EXPECT_EQ(mouse_interaction(state, bounds, c.cursor), c.want);
  }
}
