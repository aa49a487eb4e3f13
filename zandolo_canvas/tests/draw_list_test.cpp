#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/testing/tracks.hpp"

using namespace zandolo::canvas;
using zandolo::format_core::SceneryLine;
using zandolo::format_core::SolidLine;
using zandolo::format_core::Track;
using zandolo::format_core::TrackBuilder;

namespace {

using zandolo::canvas::test_tracks::solid;

SceneryLine scenery(double x1, double y1, double x2, double y2) {
  return SceneryLine{std::nullopt, x1, y1, x2, y2};
}

Track track_of(std::vector<SolidLine> solids, std::vector<SceneryLine> sceneries = {}) {
  TrackBuilder builder;
  builder.solid_lines = std::move(solids);
  builder.scenery_lines = std::move(sceneries);
  return std::move(builder).build();
}

View view_200x100(double zoom = 0.0, Point position = {}) { return {position, zoom, 200.0, 100.0}; }

}  // namespace

TEST(CanvasDrawList, EmptyTrackDrawsNothing) {
  const LineIndex index(track_of({}));
  EXPECT_TRUE(draw_list(index, view_200x100()).items.empty());
  EXPECT_EQ(fit(index, 200.0, 100.0), Camera{});
}

TEST(CanvasDrawList, MappingAndCulling) {
  struct Case {
    std::string_view name;
    SolidLine line;
    View view;
    std::optional<Segment> want;
  };
  const Case cases[] = {
      {"inside", solid(-50, 0, 50, 0), view_200x100(), Segment{{50, 50}, {150, 50}}},
      // Both ends outside, the stroke crosses the whole canvas: drawn, cut just past the edges.
      {"crossing", solid(-50, 0, 50, 0), view_200x100(2.0), Segment{{-6, 50}, {206, 50}}},
      {"diagonal crossing", solid(-200, -150, 200, 250), view_200x100(),
       Segment{{-4.5, -4.5}, {104.5, 104.5}}},
      {"second end inside only", solid(-500, 0, 0, 0), view_200x100(),
       Segment{{-4.5, 50}, {100, 50}}},
      {"wholly outside", solid(200, 0, 300, 0), view_200x100(), std::nullopt},
      // Half a pixel of stroke and two of antialiasing above the top edge may still tint it.
      {"stroke touches the top", solid(-10, -52.4, 10, -52.4), view_200x100(),
       Segment{{90, -2.4}, {110, -2.4}}},
      {"stroke misses the top", solid(-10, -52.6, 10, -52.6), view_200x100(), std::nullopt},
      {"thin strokes reach a pixel", solid(-100, -209, 100, -209), view_200x100(-2.0),
       Segment{{75, -2.25}, {125, -2.25}}},
      {"right edge", solid(100, 0, 100, 10), view_200x100(), Segment{{200, 50}, {200, 60}}},
      // Far from the origin: the camera is subtracted in double before scaling, so a
      // 1/64-unit line at ten million units stays 16 pixels long and in place at zoom 10.
      {"far from the origin", solid(1e7 + 0.25, 3, 1e7 + 0.265625, 3),
       view_200x100(10.0, {1e7 + 0.25, 3}), Segment{{100, 50}, {116, 50}}},
      {"huge coordinate", solid(0, 0, 1e300, 0), view_200x100(20.0),
       Segment{{100, 50}, {200 + 524288 + 4, 50}}},
      {"overflows at this scale", solid(0, 0, 1e308, 0), view_200x100(20.0), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineIndex index(track_of({c.line}));
    const DrawList list = draw_list(index, c.view);
    EXPECT_EQ(list.stroke_width, std::exp2(c.view.zoom));
    if (!c.want) {
      EXPECT_TRUE(list.items.empty());
      continue;
    }
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_NEAR(list.items[0].segment.a.x, c.want->a.x, 1e-9);
    EXPECT_NEAR(list.items[0].segment.a.y, c.want->a.y, 1e-9);
    EXPECT_NEAR(list.items[0].segment.b.x, c.want->b.x, 1e-9);
    EXPECT_NEAR(list.items[0].segment.b.y, c.want->b.y, 1e-9);
  }
}

TEST(CanvasDrawList, ColoursAndPaintOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Solid lines come first in the track on purpose: scenery still paints first.
  const Track track = track_of(
      {solid(0, 0, 1, 0, 0.0), solid(0, 1, 1, 1, 1.0), solid(0, 2, 1, 2, -0.0),
       solid(0, 3, 1, 3, nan), solid(0, 4, 1, 4, -2.5), solid(0, nan, 1, 5), solid(0, 6, inf, 6)},
      {scenery(0, 10, 1, 10), scenery(0, 11, 1, 11)});
  const DrawList list = draw_list(LineIndex(track), view_200x100());
  const std::vector<Colour> want = {scenery_colour,      scenery_colour,  standard_colour,
                                    acceleration_colour, standard_colour, acceleration_colour,
                                    acceleration_colour};
  const std::vector<double> want_y = {60, 61, 50, 51, 52, 53, 54};
  ASSERT_EQ(list.items.size(), want.size());  // lines with NaN or infinite ends never draw
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.items[i].colour, want[i]);
    EXPECT_EQ(list.items[i].segment.a.y, want_y[i]);
  }
}

// The grid may only skip work: for any view it gives exactly the lines a scan of all of them
// gives, in the same order.
TEST(CanvasDrawList, IndexAgreesWithAScanOfEveryLine) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(-5000.0, 5000.0), step(-30.0, 30.0);
  std::vector<SolidLine> solids;
  std::vector<SceneryLine> sceneries;
  for (int i = 0; i < 20000; ++i) {
    const double x = place(random), y = place(random);
    if (i % 3 == 0) {
      sceneries.push_back(scenery(x, y, x + step(random), y + step(random)));
    } else {
      solids.push_back(solid(x, y, x + step(random), y + step(random), i % 5 == 0 ? 1.0 : 0.0));
    }
  }
  solids.push_back(solid(-6000, -6000, 6000, 6000));  // long enough to skip the cells
  const Track track = track_of(std::move(solids), std::move(sceneries));
  const LineIndex index(track);
  const View views[] = {view_200x100(),
                        view_200x100(-6.0),
                        view_200x100(2.0, {1234.5, -987.25}),
                        view_200x100(-1.5, {-4900, 4900}),
                        view_200x100(5.0, {3000, 3000}),
                        view_200x100(0.0, {9000, 0})};
  for (const View& view : views) {
    SCOPED_TRACE(testing::Message() << view.zoom << " " << view.position.x);
    std::vector<DrawItem> want;
    for (const IndexedLine& line : index.grid_lines()) {
      const auto s = LineMapper(view, whole_canvas(view))(line);
      if (s) want.push_back({*s, colour_of(line.kind)});
    }
    EXPECT_EQ(draw_list(index, view).items, want);
    if (view.zoom >= 2.0) {
      EXPECT_LT(index.estimate(track_box(view, whole_canvas(view))), 2000u);
    }
  }
}

TEST(CanvasDrawList, FitShowsEveryLine) {
  const Track track =
      track_of({solid(0, 0, 99, 49), solid(10, 10, 20, 5)}, {scenery(0, 49, 99, 0)});
  const LineIndex index(track);
  const Camera camera = fit(index, 200.0, 100.0);
  EXPECT_EQ(camera.position, (Point{49.5, 24.5}));
  EXPECT_DOUBLE_EQ(camera.zoom, std::log2(1.8));
  const View view{camera.position, camera.zoom, 200.0, 100.0};
  for (const IndexedLine& line : index.grid_lines()) {
    const auto s = LineMapper(view, whole_canvas(view))(line);
    ASSERT_TRUE(s);
    for (const Point p : {s->a, s->b}) {
      EXPECT_GE(p.x, 5.0);
      EXPECT_LE(p.x, 195.0);
      EXPECT_GE(p.y, 5.0);
      EXPECT_LE(p.y, 95.0);
    }
  }
}

// Boxes with a side of no length: a point gets one pixel per unit instead of a disc over the
// canvas, a flat or upright line is fitted by its length.
TEST(CanvasDrawList, FitOnABoxWithoutWidthOrHeight) {
  struct Case {
    std::vector<SolidLine> lines;
    Camera want;
  };
  const Case cases[] = {
      {{solid(3, 4, 3, 4)}, {{3, 4}, 0.0}},
      {std::vector<SolidLine>(50000, solid(-7, 2, -7, 2)), {{-7, 2}, 0.0}},
      {{solid(0, 10, 98, 10)}, {{49, 10}, std::log2(200.0 * 0.9 / 99.0)}},
      {{solid(5, 0, 5, 8), solid(5, 8, 5, 2)}, {{5, 4}, std::log2(100.0 * 0.9 / 9.0)}},
  };
  for (const Case& c : cases) {
    const Camera camera = fit(LineIndex(track_of(c.lines)), 200.0, 100.0);
    EXPECT_EQ(camera.position, c.want.position);
    EXPECT_DOUBLE_EQ(camera.zoom, c.want.zoom);
  }
}

// A grid nobody wants any more stops building and leaves nothing behind.
TEST(CanvasDrawList, CancelledIndexIsEmpty) {
  std::vector<SolidLine> lines;
  for (int i = 0; i < 40000; ++i) lines.push_back(solid(i, 0, i + 1, 1));
  const Track track = track_of(lines);
  const std::atomic<bool> wanted{false}, unwanted{true};
  EXPECT_EQ(LineIndex(LineIndex::lines_of(track), &wanted).size(), 40000u);
  const LineIndex dropped(LineIndex::lines_of(track), &unwanted);
  EXPECT_TRUE(dropped.empty());
  EXPECT_FALSE(dropped.extent());
  EXPECT_EQ(dropped.estimate({-1e9, -1e9, 1e9, 1e9}), 0u);
}

TEST(CanvasDrawList, AnyVisibleTellsATrackOutOfView) {
  const Track track = track_of({solid(5000, 5000, 5400, 5100)}, {scenery(-300, 0, -250, 0)});
  const LineIndex index(track);
  struct Case {
    View view;
    bool want;
  };
  const Case cases[] = {
      {view_200x100(), false},
      {view_200x100(0.0, {5200, 5050}), true},
      {view_200x100(0.0, {-180, 0}), true},  // the scenery line's end is just inside
      {view_200x100(0.0, {-140, 0}), false},
      {view_200x100(-6.0), true},  // zoomed far out, both lines show
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view.position.x << " at zoom " << c.view.zoom);
    EXPECT_EQ(any_visible(index, c.view, whole_canvas(c.view)), c.want);
  }
  EXPECT_FALSE(any_visible(LineIndex(track_of({})), view_200x100(), {0, 0, 200, 100}));
}
