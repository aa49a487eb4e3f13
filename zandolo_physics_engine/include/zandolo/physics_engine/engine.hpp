#pragma once

#include <cstdint>
#include <unordered_map>

#include "zandolo/format_core/track.hpp"
#include "zandolo/physics_engine/entity_registry.hpp"
#include "zandolo/physics_grid/line_grid.hpp"

namespace zandolo::physics_engine {

/// The simulation state a document carries. It is only made, kept and replaced: nothing steps it.
struct PhysicsEngine {
  EntityRegistry registry;
  std::unordered_map<std::uint64_t, std::uint64_t> side_table;
  physics_grid::Grid grid;

  /// An empty engine whose grid follows `grid_version`; allocates nothing.
  [[nodiscard]] static PhysicsEngine create(format_core::GridVersion grid_version);
  bool operator==(const PhysicsEngine&) const = default;
};

}  // namespace zandolo::physics_engine
