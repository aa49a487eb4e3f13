/*
 * Turns mouse events over the canvas into pans and zooms of the camera held in CanvasState. Each
 * event first has its cursor made relative to the canvas, then is dispatched by type: a left press
 * starts a drag, moves pan while it lasts, and wheel lines zoom about the cursor. The camera
 * position is the track point at the canvas centre, and one pixel spans 2^-zoom track units.
 */
#include "zandolo/canvas/viewport.hpp"

#include <algorithm>
#include <cmath>

namespace zandolo::canvas {

namespace {

// Joins the lambdas' call operators into one overload set for std::visit, which must find a match
// for every alternative of Event.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::optional<Point> cursor_in(Bounds bounds, std::optional<Point> cursor) {
  if (!cursor) return std::nullopt;
  const Point local{cursor->x - bounds.x, cursor->y - bounds.y};
  // Half-open on both axes: at width 200, x = 0 is over the canvas and x = 200 is not.
  const bool over =
      local.x >= 0.0 && local.x < bounds.width && local.y >= 0.0 && local.y < bounds.height;
  if (!over) return std::nullopt;
  return local;
}

void zoom_about(CanvasState& state, double lines, Point anchor, double width, double height) {
  // std::clamp passes NaN through, which would then stick in both zoom and position.
  if (std::isnan(lines)) return;
  const double zoom = std::clamp(state.zoom + lines, min_zoom, max_zoom);
  // The offset of the anchor in track units shrinks from 2^-z to 2^-z'; the difference is how
  // far the centre moves so the track point under the anchor stays where it was.
  const double factor = std::exp2(-state.zoom) - std::exp2(-zoom);
  // From zoom 0 to 1 the factor is 0.5: an anchor 40 px right of centre moves the centre 20 units,
  // and 20 + 40 * 0.5 is still 40. At a zoom limit the factor is 0, so nothing drifts.
  state.position.x += (anchor.x - width * 0.5) * factor;
  state.position.y += (anchor.y - height * 0.5) * factor;
  state.zoom = zoom;
}

Point track_point(const CanvasState& state, Point pixel, double width, double height) {
  const double unit = std::exp2(-state.zoom);
  return {state.position.x + (pixel.x - width * 0.5) * unit,
          state.position.y + (pixel.y - height * 0.5) * unit};
}

Action update(CanvasState& state, const Event& event, Bounds bounds, std::optional<Point> cursor) {
  const auto local = cursor_in(bounds, cursor);
  if (!local) {
    // A drag ends as soon as anything happens with the cursor away, so coming back with the
    // button still held does not pan.
    state.dragging = false;
    return Action::None;
  }
  const Point c = *local;
  return std::visit(Overloaded{
                        [&](const CursorMoved&) {
                          const Point old = state.last_cursor;
                          state.last_cursor = c;
                          if (!state.dragging) return Action::None;
                          const double unit = std::exp2(-state.zoom);
                          // Old minus new makes the track follow the cursor: 10 px right at zoom 1
                          // moves the centre 5 units left.
                          state.position.x += (old.x - c.x) * unit;
                          state.position.y += (old.y - c.y) * unit;
                          return Action::Redraw;
                        },
                        [&](const ButtonPressed& e) {
                          if (e.button == MouseButton::Left) {
                            state.dragging = true;
                            // The first move then pans only by the distance since the press.
                            state.last_cursor = c;
                          }
                          return Action::None;
                        },
                        [&](const ButtonReleased& e) {
                          if (e.button == MouseButton::Left) state.dragging = false;
                          return Action::None;
                        },
                        [&](const WheelScrolled& e) {
                          if (e.unit != WheelScrolled::Unit::Lines) return Action::None;
                          zoom_about(state, e.dy, c, bounds.width, bounds.height);
                          return Action::Redraw;
                        },
                        [&](const CursorEntered&) { return Action::None; },
                        [&](const CursorLeft&) { return Action::None; },
                        [&](const OtherEvent&) { return Action::None; },
                    },
                    event);
}

Interaction mouse_interaction(const CanvasState& state, Bounds bounds,
                              std::optional<Point> cursor) {
  // Tested before the drag flag, which stays set after the cursor leaves until update next runs.
  if (!cursor_in(bounds, cursor)) return Interaction::None;
  return state.dragging ? Interaction::Grabbing : Interaction::Grab;
}

}  // namespace zandolo::canvas
