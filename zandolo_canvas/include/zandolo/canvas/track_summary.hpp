#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "zandolo/format_core/track.hpp"

namespace zandolo::canvas {

/// An axis-aligned box in track units, edges included: the box around a track's lines.
struct Box {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  bool operator==(const Box&) const = default;
};

/// What the inspector and `zandolo-track info` tell about a track.
struct TrackSummary {
  std::size_t standard_lines = 0;
  std::size_t acceleration_lines = 0;
  std::size_t scenery_lines = 0;
  std::optional<Box> bounds;  ///< absent when no line has a finite endpoint
  bool operator==(const TrackSummary&) const = default;
};

/// Counts by kind (standard exactly when the multiplier equals 0.0) and the bounds of all lines;
/// endpoints that are not finite are left out of the bounds.
[[nodiscard]] TrackSummary summarize(const format_core::Track& track);

/// 1234567 as "1,234,567", for counts people read.
[[nodiscard]] std::string group_digits(std::uint64_t value);

}  // namespace zandolo::canvas
