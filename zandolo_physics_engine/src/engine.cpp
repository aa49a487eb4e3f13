/*
 * Builds an engine from an empty registry and side table; only the grid receives the version.
 */
#include "zandolo/physics_engine/engine.hpp"

namespace zandolo::physics_engine {

PhysicsEngine PhysicsEngine::create(format_core::GridVersion grid_version) {
  return PhysicsEngine{EntityRegistry{}, {}, physics_grid::Grid::create(grid_version)};
}

}  // namespace zandolo::physics_engine
