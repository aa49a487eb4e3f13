/*
 * Counts a track's lines by kind, boxes their end points, and formats counts with commas.
 */
#include "zandolo/canvas/track_summary.hpp"

#include <algorithm>
#include <cmath>

namespace zandolo::canvas {

namespace {

void include_point(std::optional<Box>& bounds, double x, double y) {
  // One non-finite coordinate drops the whole point, so NaN can't seed the box; without any finite
  // point the bounds stay empty.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (!bounds) {
    bounds = Box{x, y, x, y};
    return;
  }
  bounds->min_x = std::min(bounds->min_x, x);
  bounds->min_y = std::min(bounds->min_y, y);
  bounds->max_x = std::max(bounds->max_x, x);
  bounds->max_y = std::max(bounds->max_y, y);
}

}  // namespace

TrackSummary summarize(const format_core::Track& track) {
  TrackSummary summary;
  for (const auto& line : track.solid_lines) {
    // Negative zero also counts as standard; NaN and negative multipliers count as acceleration.
    if (line.multiplier == 0.0) {
      ++summary.standard_lines;
    } else {
      ++summary.acceleration_lines;
    }
    include_point(summary.bounds, line.x1, line.y1);
    include_point(summary.bounds, line.x2, line.y2);
  }
  summary.scenery_lines = track.scenery_lines.size();
  for (const auto& line : track.scenery_lines) {
    include_point(summary.bounds, line.x1, line.y1);
    include_point(summary.bounds, line.x2, line.y2);
  }
  return summary;
}

std::string group_digits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Going right to left keeps pending positions valid: 1234567 gets commas at 4, then 1. The
  // signed index lets short numbers start at or below zero and skip the loop.
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  }
  return digits;
}

}  // namespace zandolo::canvas
