#pragma once

// Tracks that once made a picture cost lines × picture area: lines in a box about one unit
// across, which a fitted view blows up into strokes half the picture wide; copies of a line all
// but at one point; a million lines in a 10 × 10 box; a million long lines crossing each other.
#include <cstddef>
#include <random>
#include <string>
#include <utility>

#include "zandolo/format_core/track.hpp"

namespace zandolo::bench::hostile {

enum class Shape { TinyBox, NearPoint, SmallBox, Crossing };

inline std::string name(Shape shape) {
  switch (shape) {
    case Shape::TinyBox:
      return "tiny box";
    case Shape::NearPoint:
      return "near point";
    case Shape::SmallBox:
      return "10x10 box";
    case Shape::Crossing:
      return "long crossing";
  }
  return {};
}

/// `count` lines of `shape`; every 5th scenery, every 3rd solid one accelerating.
inline format_core::Track track(Shape shape, std::size_t count) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  format_core::TrackBuilder builder;
  for (std::size_t i = 0; i < count; ++i) {
    double x1 = 0, y1 = 0, x2 = 5e-324, y2 = 0;
    switch (shape) {
      case Shape::TinyBox:
        x1 = unit(random), y1 = unit(random), x2 = unit(random), y2 = unit(random);
        break;
      case Shape::NearPoint:
        break;
      case Shape::SmallBox:
        x1 = 10 * unit(random), y1 = 10 * unit(random), x2 = 10 * unit(random);
        y2 = 10 * unit(random);
        break;
      case Shape::Crossing:
        // From one side of a 1000-unit square to the opposite one.
        if (i % 2 == 0) {
          x1 = 0, x2 = 1000, y1 = 1000 * unit(random), y2 = 1000 * unit(random);
        } else {
          y1 = 0, y2 = 1000, x1 = 1000 * unit(random), x2 = 1000 * unit(random);
        }
        break;
    }
    if (i % 5 == 0) {
      builder.scenery_lines.push_back({1.0, x1, y1, x2, y2});
    } else {
      format_core::SolidLine line;
      line.x1 = x1, line.y1 = y1, line.x2 = x2, line.y2 = y2;
      line.multiplier = i % 3 == 0 ? 1.0 : 0.0;
      builder.solid_lines.push_back(line);
    }
  }
  return std::move(builder).build();
}

}  // namespace zandolo::bench::hostile
