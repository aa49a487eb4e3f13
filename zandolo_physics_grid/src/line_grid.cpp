/*
 * Starts from a default grid and overwrites only its version, leaving both tables empty.
 */
#include "zandolo/physics_grid/line_grid.hpp"

namespace zandolo::physics_grid {

Grid Grid::create(format_core::GridVersion grid_version) {
  Grid grid;
  grid.version = grid_version;
  return grid;
}

}  // namespace zandolo::physics_grid
