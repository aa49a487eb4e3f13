#pragma once

#include <cstdint>
#include <optional>

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/canvas/viewport.hpp"

/// What the canvas tools do with the pointer before anything reaches the track: distances are
/// in canvas pixels, so the tools feel the same at every zoom.
namespace zandolo::studio::tools {

/// One tool is active at a time; Hand is the first.
enum class Tool : std::uint8_t { Hand, Select, Line, Pencil, Eraser };

/// A line end within this many pixels of the cursor catches a new line's end.
inline constexpr double snap_pixels = 6.0;
/// A click picks the nearest line this close to it.
inline constexpr double pick_pixels = 4.0;
/// The pencil starts a new segment once the cursor is this far from the stroke's last point.
inline constexpr double pencil_step_pixels = 4.0;
/// A press that moves less than this before release is a click, not a drag.
inline constexpr double click_pixels = 3.0;
/// The eraser's radius: where it starts, its bounds, and the factor of one [ or ] press.
inline constexpr double eraser_start_pixels = 12.0;
inline constexpr double eraser_min_pixels = 2.0;
inline constexpr double eraser_max_pixels = 200.0;
inline constexpr double eraser_step = 1.25;
/// A line's angle under Shift: a multiple of this many degrees.
inline constexpr double angle_step_degrees = 15.0;

/// The end of a line from `from` towards `to` whose angle is a multiple of `step_degrees`:
/// `to` projected onto the nearest allowed direction, so the line keeps the length the pointer
/// gives it along that direction.
[[nodiscard]] canvas::Point keep_angle(canvas::Point from, canvas::Point to,
                                       double step_degrees = angle_step_degrees);

/// The next eraser radius after `steps` presses of ] (positive) or [ (negative), within bounds.
[[nodiscard]] double eraser_radius_after(double radius, int steps);

/// The box spanned by two corners in any order.
[[nodiscard]] canvas::Box box_between(canvas::Point a, canvas::Point b);

/// The length of a pixel in track units at `zoom`.
[[nodiscard]] double track_units_per_pixel(double zoom);

/// A track point in canvas pixels: the camera subtracted in double, then scaled and centred,
/// the inverse of `canvas::track_point`.
[[nodiscard]] canvas::Point pixel_of(const canvas::CanvasState& state, canvas::Point track,
                                     double width, double height);

}  // namespace zandolo::studio::tools
