#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include "zandolo/format_core/track.hpp"

namespace zandolo::physics_grid {

/// The cells riders look lines up in. Nothing fills it yet; it records the grid rules it follows.
struct Grid {
  std::unordered_map<std::uint64_t, std::set<std::uint32_t>> cells;  ///< cell key to line ids
  std::map<std::uint32_t, std::uint32_t> ordered_table;
  format_core::GridVersion version = format_core::GridVersion::V6_2;

  /// An empty grid for `grid_version`; allocates nothing.
  [[nodiscard]] static Grid create(format_core::GridVersion grid_version);
  bool operator==(const Grid&) const = default;
};

}  // namespace zandolo::physics_grid
