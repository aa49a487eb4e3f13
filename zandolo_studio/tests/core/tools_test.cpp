/*
 * Checks the arithmetic behind the editing tools: snapping a drawn line's angle, converting
 * between pixels and track points, and stepping the eraser's radius. Each test calls free
 * functions with plain values, so no state passes from one to another.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zandolo/canvas/viewport.hpp"
#include "zandolo/studio/tools.hpp"

using namespace zandolo;
using namespace zandolo::studio;

TEST(Tools, ShiftKeepsTheAngleToMultiplesOfFifteenDegrees) {
  struct Case {
    canvas::Point to;
    canvas::Point want;
  };
  const Case cases[] = {
      {{100, 3}, {100, 0}},     // nearly flat becomes flat, same length along x
      {{-2, -80}, {0, -80}},    // nearly upright becomes upright
      {{50, 52}, {51, 51}},     // nearly diagonal: projected onto 45°
      {{0, 0}, {0, 0}},         // no movement stays a point
      {{-100, -1}, {-100, 0}},  // leftwards
  };
  // Projection, not rotation: (50, 52) on the diagonal gives (50 + 52) / 2 = 51 for both
  // coordinates, where turning it at full length would give about 51.01.
  for (const Case& c : cases) {
    const canvas::Point got = tools::keep_angle({0, 0}, c.to);
    EXPECT_NEAR(got.x, c.want.x, 1e-9) << c.to.x << ',' << c.to.y;
    EXPECT_NEAR(got.y, c.want.y, 1e-9) << c.to.x << ',' << c.to.y;
  }
  // 15° steps from a start away from the origin: 100 along at 30° down-right.
  const double a = 31.0 * 3.14159265358979 / 180.0;
  // The end lies at 31°, and 31 / 15 is about 2.07, so the nearest step is 2 × 15 = 30°.
  const canvas::Point got =
      tools::keep_angle({10, 20}, {10 + 100 * std::cos(a), 20 + 100 * std::sin(a)});
  const double angle = std::atan2(got.y - 20, got.x - 10) * 180.0 / 3.14159265358979;
  EXPECT_NEAR(angle, 30.0, 1e-9);
}

TEST(Tools, PixelsAndTrackPointsMapBothWays) {
  canvas::CanvasState state;
  state.position = {1000.25, -30.5};
  state.zoom = 1.5;
  for (const canvas::Point pixel : {canvas::Point{0, 0}, canvas::Point{333.3, 12.7}}) {
    const canvas::Point track = canvas::track_point(state, pixel, 640, 480);
    const canvas::Point back = tools::pixel_of(state, track, 640, 480);
    EXPECT_NEAR(back.x, pixel.x, 1e-9);
    EXPECT_NEAR(back.y, pixel.y, 1e-9);
  }
  // Each zoom level doubles the scale: 2 to the power -2 is 0.25.
  EXPECT_DOUBLE_EQ(tools::track_units_per_pixel(2.0), 0.25);
}

TEST(Tools, EraserRadiusStepsWithinBounds) {
  EXPECT_DOUBLE_EQ(tools::eraser_radius_after(8.0, 1), 10.0);
  EXPECT_DOUBLE_EQ(tools::eraser_radius_after(10.0, -1), 8.0);
  // Steps that would overshoot stop exactly at the bound.
  EXPECT_DOUBLE_EQ(tools::eraser_radius_after(3.0, -10), tools::eraser_min_pixels);
  EXPECT_DOUBLE_EQ(tools::eraser_radius_after(150.0, 5), tools::eraser_max_pixels);
}
