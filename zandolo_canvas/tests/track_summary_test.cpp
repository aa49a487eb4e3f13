/*
 * These tests pin down how a track's lines are counted by kind and boxed, and how large counts are
 * written with commas between groups of three digits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zandolo/canvas/track_summary.hpp"

using namespace zandolo::canvas;
using namespace zandolo::format_core;

TEST(TrackSummary, CountsKindsByMultiplierAndBoundsFiniteEndpoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TrackBuilder builder;
  // Both zeros count as standard, while NaN and 1 count as acceleration. The last line starts at
  // infinity, so that endpoint must stay out of the box.
  builder.solid_lines = {
      SolidLine{.x1 = -5, .y1 = 2, .x2 = 1, .y2 = 3, .multiplier = 0.0},
      SolidLine{.x1 = 0, .y1 = 0, .x2 = 0, .y2 = 0, .multiplier = -0.0},
      SolidLine{.x1 = 0, .y1 = 0, .x2 = 4, .y2 = -7, .multiplier = nan},
      SolidLine{.x1 = 1e300 * 1e300, .y1 = 0, .x2 = 2, .y2 = 2, .multiplier = 1}};
  builder.scenery_lines = {SceneryLine{.x1 = 9, .y1 = 9, .x2 = 8, .y2 = 8}};
  const TrackSummary summary = summarize(std::move(builder).build());
  EXPECT_EQ(summary.standard_lines, 2u);
  EXPECT_EQ(summary.acceleration_lines, 2u);
  EXPECT_EQ(summary.scenery_lines, 1u);
  // -5 comes from the first line, -7 from the line with the NaN multiplier, and both nines from
  // the scenery line.
  EXPECT_EQ(summary.bounds, (Box{-5, -7, 9, 9}));
  // With no endpoints there is no box at all, rather than an empty one.
  EXPECT_FALSE(summarize(TrackBuilder{}.build()).bounds);
}

TEST(GroupDigits, GroupsByThousands) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"}};
  for (const auto& [value, want] : cases) EXPECT_EQ(group_digits(value), want);
}
