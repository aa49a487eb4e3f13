#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>

#include "zandolo/studio/overview.hpp"
#include "zandolo/studio/track_edits.hpp"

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

namespace {

bool same_pixels(const canvas::PixelBuffer& a, const canvas::PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y))) return false;
  return true;
}

format_core::Track scattered(int count) {
  std::mt19937 random(21);
  std::uniform_real_distribution<double> place(-1000.0, 1000.0), step(-40.0, 40.0);
  format_core::TrackBuilder builder;
  for (int i = 0; i < count; ++i) {
    const double x = place(random), y = place(random);
    if (i % 4 == 0) {
      builder.scenery_lines.push_back({1.0, x, y, x + step(random), y + step(random)});
    } else {
      format_core::SolidLine line;
      line.x1 = x, line.y1 = y, line.x2 = x + step(random), line.y2 = y + step(random);
      line.multiplier = i % 3 == 0 ? 1.0 : 0.0;
      builder.solid_lines.push_back(line);
    }
  }
  return std::move(builder).build();
}

}  // namespace

// After every edit, undo, redo or fresh grid the picture patched where the lines changed is the
// very picture drawn afresh; one short line drawn repaints a small part of it.
TEST(Overview, PatchedPictureEqualsAFreshOneAfterRandomEdits) {
  format_core::Track track = scattered(4000);
  TrackEdits edits(track, canvas::LineIndex(track));
  std::shared_ptr<const canvas::LineIndex> shown = edits.line_index();
  canvas::View view = overview::fitted_view(*shown, 180, 130);
  canvas::PixelBuffer picture = overview::render(*shown, view);

  const LineFields short_line =
      new_line(canvas::LineKind::Standard, {10, 10}, {30, 14}, edits.gravity_well_size());
  edits.add_lines(track, std::span(&short_line, 1));
  std::size_t area = 0;
  for (const canvas::PixelBox& box : overview::changed_pixels(view, *shown, *edits.line_index()))
    area += std::size_t(box.w) * box.h;
  EXPECT_GT(area, 0u);
  EXPECT_LT(area * 20, std::size_t(180 * 130));

  std::mt19937 random(4);
  std::uniform_real_distribution<double> place(-900.0, 900.0), nudge(-8.0, 8.0);
  const auto some_lines = [&](int count) {
    std::vector<LineId> ids;
    for (int k = 0; k < count; ++k) {
      const LineId id{random() % 4 == 0 ? LineSet::Scenery : LineSet::Solid,
                      std::uint32_t(random() % 1000)};
      if (edits.contains(track, id)) ids.push_back(id);
    }
    return ids;
  };
  int patched = 0;
  for (int round = 0; round < 80; ++round) {
    switch (round % 7) {
      case 0:
      case 1: {
        const double x = place(random), y = place(random);
        const LineFields line = new_line(canvas::LineKind(random() % 3), {x, y},
                                         {x + nudge(random), y + nudge(random)}, 10.0);
        edits.add_lines(track, std::span(&line, 1));
        break;
      }
      case 2:
        edits.remove_lines(track, some_lines(1 + round % 40), "Erase");
        break;
      case 3:
        edits.move_lines(track, some_lines(5), nudge(random), nudge(random));
        break;
      case 4:
        edits.undo(track);
        break;
      case 5:
        edits.redo(track);
        edits.flip_lines(track, some_lines(3));
        break;
      case 6:
        if (edits.index_wants_rebuild() || round % 3 == 0) {
          const auto source = edits.line_index();
          edits.index_rebuilt(source, source->rebuilt());
        }
        break;
    }
    const std::shared_ptr<const canvas::LineIndex> now = edits.line_index();
    const canvas::View fitted = overview::fitted_view(*now, 180, 130);
    if (fitted == view) {
      ASSERT_TRUE(overview::patch(picture, view, *shown, *now));
      ++patched;
    } else {
      view = fitted;  // the lines reach past the picture: it is drawn anew
      picture = overview::render(*now, view);
    }
    shown = now;
    ASSERT_TRUE(same_pixels(picture, overview::render(*now, view))) << "round " << round;
  }
  EXPECT_GT(patched, 60);
}
