/*
 * Small geometry helpers for the drawing tools: snapping a direction, sizing the eraser, ordering
 * box corners and turning track positions into pixels. They keep no state, and zoom is a power of
 * two throughout.
 */
#include "zandolo/studio/tools.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zandolo::studio::tools {

// The end point is projected onto the nearest allowed direction. With steps of 45 degrees, a drag
// from (0, 0) to (10, 1) ends at (10, 0). The step must not be zero, as the angle is divided by
// it.
canvas::Point keep_angle(canvas::Point from, canvas::Point to, double step_degrees) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  if (dx == 0.0 && dy == 0.0) return to;
  const double step = step_degrees * std::numbers::pi / 180.0;
  const double angle = std::round(std::atan2(dy, dx) / step) * step;
  const double ux = std::cos(angle), uy = std::sin(angle);
  // Exact axes stay exact: cos and sin of a right angle are not quite 0 in floating point.
  const auto tidy = [](double v) { return std::abs(v) < 1e-12 ? 0.0 : v; };
  const double along = dx * ux + dy * uy;
  return {from.x + along * tidy(ux), from.y + along * tidy(uy)};
}

double eraser_radius_after(double radius, int steps) {
  return std::clamp(radius * std::pow(eraser_step, steps), eraser_min_pixels, eraser_max_pixels);
}

// The corners may come in either order.
canvas::Box box_between(canvas::Point a, canvas::Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// At zoom 3 a pixel covers 0.125 track units.
double track_units_per_pixel(double zoom) { return std::exp2(-zoom); }

canvas::Point pixel_of(const canvas::CanvasState& state, canvas::Point track, double width,
                       double height) {
  const double scale = std::exp2(state.zoom);
  return {(track.x - state.position.x) * scale + width * 0.5,
          (track.y - state.position.y) * scale + height * 0.5};
}

}  // namespace zandolo::studio::tools
