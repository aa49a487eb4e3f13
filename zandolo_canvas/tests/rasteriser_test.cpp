#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <random>
#include <utility>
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

// The plain painter: every pixel shaded by every line in paint order, in double, with no
// line skipped and no pixel spared.
PixelBuffer plain_picture(const Track& track, const View& view) {
  struct Line {
    double x1, y1, x2, y2;
    std::uint32_t colour;
  };
  std::vector<Line> lines;
  for (const auto& l : track.scenery_lines)
    lines.push_back({l.x1, l.y1, l.x2, l.y2, packed(0, 255, 0)});
  for (const auto& l : track.solid_lines)
    lines.push_back(
        {l.x1, l.y1, l.x2, l.y2, l.multiplier == 0.0 ? packed(0, 0, 255) : packed(255, 0, 0)});
  const double scale = std::exp2(view.zoom), width = stroke_width(view), half = width * 0.5;
  const double reach = std::max(half, 0.5) + 0.5, fade = std::min(width, 1.0);
  const auto map_x = [&](double x) { return (x - view.position.x) * scale + view.width * 0.5; };
  const auto map_y = [&](double y) { return (y - view.position.y) * scale + view.height * 0.5; };
  PixelBuffer picture(int(view.width), int(view.height));
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      std::uint32_t pixel = packed(255, 255, 255);
      for (const Line& l : lines) {
        const double ax = map_x(l.x1), ay = map_y(l.y1), dx = map_x(l.x2) - ax,
                     dy = map_y(l.y2) - ay;
        const double px = x + 0.5 - ax, py = y + 0.5 - ay, length2 = dx * dx + dy * dy;
        const double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
        const double cover = std::clamp(reach - std::hypot(px - t * dx, py - t * dy), 0.0, 1.0);
        const auto alpha = std::uint32_t(cover * fade * 256.0 + 0.5);
        const auto mix = [&](int shift) {
          const std::uint32_t under = (pixel >> shift) & 0xff, over = (l.colour >> shift) & 0xff;
          return ((under * (256 - alpha) + over * alpha + 128) >> 8) << shift;
        };
        pixel = 0xff000000u | mix(0) | mix(8) | mix(16);
      }
      picture.row(y)[x] = pixel;
    }
  }
  return picture;
}

// The largest difference of one colour channel between two pictures of one size.
int largest_difference(const PixelBuffer& a, const PixelBuffer& b) {
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(red(p) - red(q)), std::abs(green(p) - green(q)),
                       std::abs(blue(p) - blue(q))});
    }
  }
  return most;
}

// Piles of strokes each as wide as much of the picture, and long lines crossing it, as a fitted
// thumbnail of a tiny track draws them: the same picture as the plain painter, however the
// painter spares itself the hidden work.
TEST(CanvasCpuRenderer, PilesAndCrossingsMatchThePlainPainter) {
  struct Case {
    const char* name;
    int lines;
    double spread;    // how far the lines reach, in track units
    bool near_point;  // lines from points `spread` apart to 5e-324 along: all but points
    double zoom;      // NaN: fitted
    bool hairlines;
    // Lines within a right triangle in the box: the box's far corner lies well beyond the
    // strokes, and the rim round their slanted side must come out as the plain painter has it.
    bool triangle;
  };
  const double fitted = std::nan("");
  const Case cases[] = {
      {"tiny box, fitted", 300, 1.0, false, fitted, true, false},
      {"tiny triangle, fitted", 300, 1.0, false, fitted, false, true},
      {"tiny triangle with hairlines", 300, 1.0, false, fitted, true, true},
      {"near-point lines, fitted", 100, 1e-3, true, fitted, false, false},
      {"near-point lines with hairlines", 100, 1e-3, true, fitted, true, false},
      {"copies of one near-point line", 200, 0.0, true, fitted, false, false},
      {"long crossing lines 6 px wide", 1000, 2000.0, false, std::log2(6.0), false, false},
      {"long crossing hairlines", 150, 2000.0, false, -2.0, true, false},
      {"long crossing lines, faded", 150, 2000.0, false, -2.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> place(-c.spread, c.spread);
    TrackBuilder builder;
    builder.scenery_lines.push_back({1.0, 0.0, 0.0, 0.1, 0.05});
    for (int i = 0; i < c.lines; ++i) {
      if (c.near_point) {
        const double x = i * c.spread;
        builder.solid_lines.push_back(solid(x, 0.0, x + 5e-324, 0.0, i % 2));
      } else if (c.spread > 10.0) {
        // From far beyond one side of the canvas to far beyond the other.
        const double y1 = place(random) * 0.05, y2 = place(random) * 0.05;
        builder.solid_lines.push_back(i % 2 ? solid(-c.spread, y1, c.spread, y2, i % 3)
                                            : solid(y1, -c.spread, y2, c.spread, i % 3));
      } else if (c.triangle) {
        const auto point = [&] {
          const double x = place(random), y = place(random);
          return x + y > 0.0 ? std::pair{-y, -x} : std::pair{x, y};
        };
        const auto [x1, y1] = point();
        const auto [x2, y2] = point();
        builder.solid_lines.push_back(solid(x1, y1, x2, y2, i % 3));
      } else {
        builder.solid_lines.push_back(
            solid(place(random), place(random), place(random), place(random), i % 3));
      }
    }
    const Track track = std::move(builder).build();
    const LineIndex index(track);
    View view{{0, 0}, c.zoom, 160, 120};
    if (std::isnan(c.zoom)) {
      const Camera camera = fit(index, view.width, view.height);
      view.position = camera.position, view.zoom = camera.zoom;
    }
    view.hairlines = c.hairlines;
    const PixelBuffer picture = render_frame(index, view);
    // Float shading against double: an alpha a step apart here and there. Under a pile of
    // copies each pixel keeps only the last 32 strokes, the earliest of them whole.
    if (c.spread > 0.0) {
      EXPECT_LE(largest_difference(picture, plain_picture(track, view)), 3);
    }
    EXPECT_EQ(differing_pixels(render_frame(index, view, 3), picture, 0), 0);
    PixelBuffer scrolled = render_frame(index, view);
    View to = view;
    to.position.x -= 7 * std::exp2(-view.zoom);
    to.position.y += 5 * std::exp2(-view.zoom);
    ASSERT_TRUE(scroll_frame(scrolled, view, to, index));
    EXPECT_EQ(differing_pixels(scrolled, render_frame(index, to), 0), 0);
  }
}

// However many strokes pile up on a pixel, the frame costs a bounded number of frames' shading.
TEST(CanvasCpuRenderer, FrameCostIsBoundedByThePicture) {
  TrackBuilder builder;
  for (int i = 0; i < 5000; ++i) builder.solid_lines.push_back(solid(0, 0, 0, 0, i % 2));
  const Track piled = std::move(builder).build();
  const LineIndex index(piled);
  const PixelBox whole{0, 0, 300, 200};
  const double one_frame = 300.0 * 200.0;
  for (const double zoom : {8.0, 10.0}) {  // discs 256 px and 1024 px across
    const View view{{0, 0}, zoom, 300, 200};
    EXPECT_LT(frame_cost(index, view, whole, 100000), 300 * one_frame + 5000 * 64.0);
    EXPECT_GT(frame_cost(index, view, whole, 100000), 2 * one_frame);
  }
  // Thin strokes cost their length.
  const View thin{{0, 0}, -4.0, 300, 200};
  EXPECT_LT(frame_cost(index, thin, whole, 100000), 5000 * (64.0 + 20.0));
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
