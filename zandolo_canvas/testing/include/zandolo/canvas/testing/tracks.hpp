#pragma once

// Tracks the canvas tests draw, made in the test: a line at a time, or many scattered ones.
#include <algorithm>
#include <random>
#include <utility>

#include "zandolo/format_core/track.hpp"

namespace zandolo::canvas::test_tracks {

inline format_core::SolidLine solid(double x1, double y1, double x2, double y2,
                                    double multiplier = 0.0) {
  format_core::SolidLine line;
  line.x1 = x1, line.y1 = y1, line.x2 = x2, line.y2 = y2, line.multiplier = multiplier;
  return line;
}

/// Short strokes scattered over ±1000 units in both directions, every kind mixed.
inline format_core::Track scattered_track(int count, unsigned seed = 3) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(-1000.0, 1000.0), step(-40.0, 40.0);
  format_core::TrackBuilder builder;
  for (int i = 0; i < count; ++i) {
    const double x = place(random), y = place(random);
    if (i % 4 == 0) {
      builder.scenery_lines.push_back({2.0, x, y, x + step(random), y + step(random)});
    } else {
      builder.solid_lines.push_back(solid(x, y, x + step(random), y + step(random), i % 3 == 0));
    }
  }
  return std::move(builder).build();
}

/// `rows` runs of `lines_per_row` lines drawn left to right, stacked 800 units apart; each run
/// wanders up and down but stays in its own band. Every 5th line is scenery, every 7th
/// accelerating. The benchmarks' million-line landscape is 100 runs of 10,000.
inline format_core::TrackBuilder landscape(int rows, int lines_per_row) {
  format_core::TrackBuilder builder;
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> step(6.0, 18.0), rise(-8.0, 8.0);
  int n = 0;
  for (int row = 0; row < rows; ++row) {
    double x = 0, y = row * 800.0;
    for (int i = 0; i < lines_per_row; ++i, ++n) {
      const double x2 = x + step(random);
      const double y2 = std::clamp(y + rise(random), row * 800.0 - 300, row * 800.0 + 300);
      if (n % 5 == 0) {
        builder.scenery_lines.push_back({1.0, x, y, x2, y2});
      } else {
        builder.solid_lines.push_back(solid(x, y, x2, y2, n % 7 == 0 ? 2.0 : 0.0));
      }
      x = x2, y = y2;
    }
  }
  return builder;
}

}  // namespace zandolo::canvas::test_tracks
