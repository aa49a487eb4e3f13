#include <gtest/gtest.h>

#include <vector>

#include "zandolo/studio/frame_policy.hpp"

using namespace zandolo;
using namespace zandolo::studio::frame_policy;

namespace {

canvas::LineIndex lines(const std::vector<canvas::IndexedLine>& from) {
  return canvas::LineIndex(canvas::BigArray<canvas::IndexedLine>(from.begin(), from.end()));
}

/// `count` short lines at the origin: at zoom 9 each is a disc 512 pixels across.
canvas::LineIndex discs(int count) {
  return lines(std::vector<canvas::IndexedLine>(std::size_t(count),
                                                {0, 0, 1, 0, canvas::LineKind::Standard}));
}

/// 60,000 short scenery lines spread evenly over (0, 0) to (800, 600).
const canvas::LineIndex& specks() {
  static const canvas::LineIndex index = [] {
    std::vector<canvas::IndexedLine> all;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 300; ++x) {
        const double px = x * 800.0 / 300.0 + 0.5, py = y * 3.0 + 0.5;
        all.push_back({px, py, px + 0.5, py, canvas::LineKind::Scenery});
      }
    }
    return lines(all);
  }();
  return index;
}

}  // namespace

TEST(FramePolicy, SmallFramesPaintHereAndBigOnesOnTheWorkers) {
  const canvas::LineIndex hill = lines(
      {{-50, 0, 50, 20, canvas::LineKind::Standard}, {50, 20, 120, 60, canvas::LineKind::Scenery}});
  const canvas::View small{{0, 0}, 0.0, 200, 100};
  const canvas::View big{{0, 0}, 9.0, 800, 600};
  const canvas::LineIndex none, four_discs = discs(4), ten_discs = discs(10);
  // The work is the pixels shaded, not the lines: a few discs over the canvas are too much,
  // fewer are painted here in bands over every thread, two thin lines on one.
  const struct {
    const canvas::LineIndex& index;
    canvas::View view;
    FramePlan want;
  } cases[] = {
      {hill, small, {FrameStep::PaintHere, 1}},     {none, big, {FrameStep::PaintHere, 1}},
      {none, {}, {FrameStep::PaintHere, 1}},  // not laid out yet
      {four_discs, big, {FrameStep::PaintHere, 4}}, {ten_discs, big, {FrameStep::PaintOnWorker}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_whole_frame(c.index, c.view, 4), c.want) << c.view.zoom;
    EXPECT_EQ(plan_frame(c.index, c.view, std::nullopt, false, 4), c.want) << c.view.zoom;
  }
  EXPECT_EQ(plan_whole_frame(four_discs, big, 0).threads, 1);

  // Tens of thousands of specks near the view are weighed by their count alone.
  EXPECT_EQ(plan_whole_frame(specks(), {{400, 300}, 0.0, 800, 600}, 4).step,
            FrameStep::PaintOnWorker);
}

TEST(FramePolicy, TheLastPictureIsShownOrScrolledWhenItCanServe) {
  const canvas::LineIndex hill = lines({{-50, 0, 50, 20, canvas::LineKind::Standard}});
  const canvas::View view{{0, 0}, 1.0, 200, 100};
  canvas::View panned = view;
  panned.position.x += 5.0;  // ten whole pixels at zoom 1
  canvas::View zoomed = view;
  zoomed.zoom = 2.0;
  canvas::View hairlines = view;
  hairlines.hairlines = true;

  EXPECT_EQ(plan_frame(hill, view, view, false, 4).step, FrameStep::Show);
  EXPECT_EQ(plan_frame(hill, view, view, true, 4).step, FrameStep::Show);
  EXPECT_EQ(plan_frame(hill, panned, view, false, 4).step, FrameStep::Scroll);
  // While the workers paint, a pan is painted whole rather than moved.
  EXPECT_EQ(plan_frame(hill, panned, view, true, 4).step, FrameStep::PaintHere);
  EXPECT_EQ(plan_frame(hill, zoomed, view, false, 4).step, FrameStep::PaintHere);
  EXPECT_EQ(plan_frame(hill, hairlines, view, false, 4).step, FrameStep::PaintHere);

  // A pan of a frame too big to paint here moves its pixels when little comes into view.
  const canvas::View big{{400, 300}, 0.0, 800, 600};
  canvas::View nudged = big;
  nudged.position.x += 1.0;
  EXPECT_EQ(plan_frame(specks(), big, std::nullopt, false, 4).step, FrameStep::PaintOnWorker);
  EXPECT_EQ(plan_frame(specks(), nudged, big, false, 4).step, FrameStep::Scroll);
}

TEST(FramePolicy, BigTracksGetTheirGridOnAWorker) {
  EXPECT_TRUE(index_at_once(0));
  EXPECT_TRUE(index_at_once(lines_indexed_at_once));
  EXPECT_FALSE(index_at_once(lines_indexed_at_once + 1));
}

TEST(FramePolicy, TheStandInPutsTheOldLinesWhereTheNewViewShowsThem) {
  const canvas::View old{{10, 20}, 1.0, 200, 100};
  const struct {
    canvas::View view;
    StandIn want;
  } cases[] = {
      {old, {{100, 50}, 1.0, false}},
      // Panned 5 units right at two pixels a unit: the old picture moves 10 pixels left.
      {{{15, 20}, 1.0, 200, 100}, {{90, 50}, 1.0, false}},
      // A bigger canvas keeps the old centre at the new one.
      {{{10, 20}, 1.0, 400, 300}, {{200, 150}, 1.0, false}},
      {{{10, 20}, 2.0, 200, 100}, {{100, 50}, 2.0, false}},
      // Zoomed out about another point: shrunk, smoothly, its centre where track (10, 20) is now.
      {{{0, 0}, 0.0, 200, 100}, {{110, 70}, 0.5, true}},
      // Eight times is still a picture of lines; sixteen is blocks, and none is shown.
      {{{10, 20}, 4.0, 200, 100}, {{100, 50}, 8.0, false, true}},
      {{{10, 20}, 5.0, 200, 100}, {{100, 50}, 16.0, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(stand_in(old, c.view), c.want) << c.view.zoom;
}
