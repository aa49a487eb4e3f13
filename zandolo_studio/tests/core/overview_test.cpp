#include <gtest/gtest.h>

#include "zandolo/studio/overview.hpp"

using namespace zandolo;
using namespace zandolo::studio;

namespace {

canvas::LineIndex lines(std::vector<canvas::IndexedLine> from) {
  canvas::BigArray<canvas::IndexedLine> big(from.begin(), from.end());
  return canvas::LineIndex(std::move(big));
}

}  // namespace

TEST(Overview, ShowsAMillionUnitsWideTrackInAThumbnailWithHairlines) {
  // Two lines a million units long: at the fitted zoom a stroke is far below a pixel, yet the
  // overview draws both a pixel wide (half each on two rows where a line runs between them).
  const canvas::LineIndex index = lines(
      {{0, 0, 1e6, 0, canvas::LineKind::Standard}, {0, 4e5, 1e6, 4e5, canvas::LineKind::Scenery}});
  const canvas::View view = overview::fitted_view(index, 200, 100);
  EXPECT_TRUE(view.hairlines);
  const canvas::PixelBuffer picture = overview::render(index, view);
  ASSERT_EQ(picture.width(), 200);
  ASSERT_EQ(picture.height(), 100);
  bool blue = false, green = false;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const std::uint32_t p = picture.pixel(x, y);
      // Without hairlines a stroke here is 0.0002 px wide and would leave the pixel white.
      blue |= canvas::blue(p) == 255 && canvas::red(p) <= 128;
      green |= canvas::green(p) == 255 && canvas::red(p) <= 128;
    }
  }
  EXPECT_TRUE(blue);
  EXPECT_TRUE(green);
}

TEST(Overview, ViewRectangleAndClicksMapBetweenTrackAndThumbnail) {
  // The overview shows track x -100 to 100 on 200 pixels: one pixel per unit, centred on 0.
  const canvas::View overview{{0, 0}, 0.0, 200, 100};
  // A canvas of 400 × 200 pixels at zoom 2 shows 100 × 50 units around (50, -10).
  const canvas::View canvas_view{{50, -10}, 2.0, 400, 200};
  EXPECT_EQ(overview::view_rect(overview, canvas_view), (canvas::PixelRect{100, 15, 200, 65}));
  EXPECT_EQ(overview::track_point(overview, {150, 40}), (canvas::Point{50, -10}));
  EXPECT_EQ(overview::track_point(overview, {0, 0}), (canvas::Point{-100, -50}));

  // At the overview's own zoom of -1 every pixel is two units.
  const canvas::View half{{10, 10}, -1.0, 100, 100};
  EXPECT_EQ(overview::track_point(half, {60, 50}), (canvas::Point{30, 10}));
  EXPECT_EQ(overview::view_rect(half, {{30, 10}, 0.0, 20, 40}),
            (canvas::PixelRect{55, 40, 65, 60}));
}
