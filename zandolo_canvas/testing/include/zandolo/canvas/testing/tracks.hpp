#pragma once

// Tracks the canvas tests draw, made in the test: a line at a time, or many scattered ones.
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

}  // namespace zandolo::canvas::test_tracks
