#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <random>
#include <vector>

#include "zandolo/canvas/png.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/canvas/testing/tracks.hpp"

using namespace zandolo::canvas;
using zandolo::format_core::SolidLine;
using zandolo::format_core::Track;
using zandolo::format_core::TrackBuilder;

namespace {

using zandolo::canvas::test_tracks::scattered_track;
using zandolo::canvas::test_tracks::solid;

// Pixels that differ between two pictures of one size; -1 when the sizes differ.
int differing_pixels(const PixelBuffer& a, const PixelBuffer& b, int /*tolerance*/) {
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

}  // namespace

TEST(CanvasCpuRenderer, PaintsColoursInPaintOrder) {
  TrackBuilder builder;
  // At zoom 2 on 200 × 100 this vertical standard line runs from y = -30 to 130: both ends
  // off the canvas, drawn all the same.
  builder.solid_lines.push_back(solid(0, -20, 0, 20));
  builder.solid_lines.push_back(solid(-20, 5, 20, 5, 1.5));  // later: red over blue
  builder.scenery_lines.push_back({std::nullopt, -20, 0, 20, 0});
  const Track track = std::move(builder).build();
  const LineIndex index(track);
  const PixelBuffer image = render_frame(index, {{0, 0}, 2.0, 200, 100});
  ASSERT_EQ(image.width(), 200);
  ASSERT_EQ(image.height(), 100);
  struct Probe {
    int x, y;
    std::uint32_t want;
  };
  const Probe probes[] = {
      {60, 49, packed(0, 255, 0)},  // scenery alone, 4 px thick about row 50
      {60, 52, packed(255, 255, 255)},
      {99, 49, packed(0, 0, 255)},  // solid over scenery where they cross
      {99, 59, packed(0, 0, 255)},
      {99, 2, packed(0, 0, 255)},   // the crossing line near the top edge
      {99, 69, packed(255, 0, 0)},  // the later red line over the blue one
      {140, 69, packed(255, 0, 0)},
      {0, 0, packed(255, 255, 255)},
      {199, 99, packed(255, 255, 255)},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(image.pixel(p.x, p.y), p.want);
  }
}

// A whole big track at fit draws its lines far thinner than a pixel: they fade with their
// width rather than vanish or show at full strength.
TEST(CanvasCpuRenderer, StrokesThinnerThanAPixelFadeByTheirWidth) {
  TrackBuilder builder;
  builder.solid_lines.push_back(solid(-50, 0.5, 50, 0.5));  // along the centres of row 50
  const Track track = std::move(builder).build();
  const LineIndex index(track);
  const auto red_on_the_line = [&](double width) {
    return int(red(render_frame(index, {{0, 0}, 0.0, 200, 100, width}).pixel(100, 50)));
  };
  const int faint = red_on_the_line(0.25), half = red_on_the_line(0.5), full = red_on_the_line(1.0);
  EXPECT_LT(faint, 255);
  EXPECT_GT(faint, half);
  EXPECT_GT(half, full);
  EXPECT_EQ(full, 0);

  // Hairlines: the same thin strokes at full colour, exactly as a one-pixel stroke.
  const auto hairline = [&](double width) {
    View view{{0, 0}, 0.0, 200, 100, width};
    view.hairlines = true;
    return render_frame(index, view).pixel(100, 50);
  };
  EXPECT_EQ(hairline(0.25), packed(0, 0, 255));
  EXPECT_EQ(hairline(0.01), hairline(1.0));
}

// Lines at one point zoomed in until each is a disc larger than the canvas: the last one hides
// every line before it, and only the lines from it on are painted.
TEST(CanvasCpuRenderer, LinesUnderAStrokeOverTheWholeFrameAreSkipped) {
  TrackBuilder builder;
  for (int i = 0; i < 5000; ++i) builder.solid_lines.push_back(solid(0, 0, 0, 0, i % 2));
  builder.solid_lines.push_back(solid(0.1, 0.2, 0.3, 0.1));
  builder.scenery_lines.push_back({1.0, -0.1, 0, 0.1, 0});
  const Track crowded = std::move(builder).build();
  TrackBuilder last_only;
  last_only.solid_lines.push_back(solid(0.1, 0.2, 0.3, 0.1));
  const Track bare = std::move(last_only).build();
  const LineIndex index(crowded), bare_index(bare);
  const View view{{0.2, 0.1}, 10.0, 300, 200};  // strokes 1024 px wide over a 360 px diagonal
  const PixelBuffer picture = render_frame(index, view);
  EXPECT_EQ(differing_pixels(picture, render_frame(bare_index, view), 0), 0);
  EXPECT_EQ(differing_pixels(render_frame(index, view, 3), picture, 0), 0);
  EXPECT_EQ(picture.pixel(150, 100), packed(0, 0, 255));

  // The cost of a frame is its painting, not its line count: the hidden lines add only their
  // mapping; a few lines shading every pixel cost more than many thin ones.
  const PixelBox whole{0, 0, 300, 200};
  const double one_frame = 300.0 * 200.0;
  EXPECT_LT(frame_cost(index, view, whole, 100000), 5 * one_frame + 5001 * 128.0);
  View not_covering = view;
  not_covering.zoom = 8.0;  // 256 px discs: every line shades most of the canvas
  EXPECT_GT(frame_cost(index, not_covering, whole, 100000), 4000 * one_frame * 0.5);
  EXPECT_TRUE(covers(Segment{{0, 0}, {0, 0}}, 1024, whole));
  EXPECT_TRUE(covers(Segment{{150, 100}, {150, 100}}, 400, whole));
  EXPECT_FALSE(covers(Segment{{150, 100}, {150, 100}}, 360, whole));
  EXPECT_FALSE(covers(Segment{{-600, 100}, {-400, 100}}, 1024, whole));
}

TEST(CanvasCpuRenderer, BandsAndScrollsMatchAFullRedraw) {
  const Track track = scattered_track(6000);
  const LineIndex index(track);
  const View views[] = {
      {{0, 0}, -2.0, 400, 300},
      {{100, -50}, 0.0, 400, 300},
      {{3.5, 7.25}, 1.0, 321, 217},
      {{0, 0}, -3.0, 400, 300, 4.0},
  };
  for (const View& view : views) {
    SCOPED_TRACE(testing::Message() << "zoom " << view.zoom);
    const PixelBuffer full = render_frame(index, view);
    EXPECT_EQ(differing_pixels(render_frame(index, view, 3), full, 0), 0);
    EXPECT_EQ(differing_pixels(render_frame(index, view, 7), full, 0), 0);
    // Pans by whole pixels in every direction, each against its own full redraw.
    const PixelShift shifts[] = {{10, 0}, {0, -7}, {-13, 9}, {25, 31}};
    for (const PixelShift shift : shifts) {
      SCOPED_TRACE(testing::Message() << shift.x << "," << shift.y);
      PixelBuffer picture = render_frame(index, view);
      View to = view;
      to.position.x -= shift.x * std::exp2(-view.zoom);
      to.position.y -= shift.y * std::exp2(-view.zoom);
      ASSERT_TRUE(scroll_frame(picture, view, to, index));
      EXPECT_EQ(differing_pixels(picture, render_frame(index, to), 0), 0);
    }
  }
  PixelBuffer picture = render_frame(index, views[0]);
  View zoomed = views[0];
  zoomed.zoom += 0.5;
  EXPECT_FALSE(scroll_frame(picture, views[0], zoomed, index));  // not a pan: redrawn whole
}

TEST(Png, HoldsThePictureRowByRow) {
  TrackBuilder builder;
  builder.solid_lines.push_back(solid(-10, 0, 10, 0, 2.0));
  const Track track = std::move(builder).build();
  const PixelBuffer picture = render_frame(LineIndex(track), {{0, 0}, 1.0, 40, 20});
  const auto file = encode_png(picture);
  ASSERT_TRUE(file.has_value());
  // Read back with the PNG library itself: same size, same red, green and blue everywhere.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file->data(), file->size()));
  EXPECT_EQ(image.width, 40u);
  EXPECT_EQ(image.height, 20u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint32_t> back(40 * 20);
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  int differing = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) differing += back[std::size_t(y * 40 + x)] != picture.pixel(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(picture.pixel(20, 10), packed(255, 0, 0));
  EXPECT_FALSE(encode_png(PixelBuffer()).has_value());
}
