#include "zandolo/physics_grid/line_grid.hpp"

#include <gtest/gtest.h>

namespace zandolo::physics_grid {
namespace {

using format_core::GridVersion;

// A new grid keeps the rules it was made for and holds no cells yet, whichever rules they are.
TEST(LineGrid, CreateRecordsItsVersionAndStartsEmpty) {
  for (const GridVersion version : {GridVersion::V6_0, GridVersion::V6_1, GridVersion::V6_2}) {
    SCOPED_TRACE(static_cast<int>(version));
    const Grid grid = Grid::create(version);
    EXPECT_EQ(grid.version, version);
    EXPECT_TRUE(grid.cells.empty());
    EXPECT_TRUE(grid.ordered_table.empty());
  }
}

// Two grids are equal exactly when their rules and contents are.
TEST(LineGrid, GridsDifferOnlyByVersionWhenEmpty) {
  EXPECT_EQ(Grid::create(GridVersion::V6_1), Grid::create(GridVersion::V6_1));
  EXPECT_NE(Grid::create(GridVersion::V6_0), Grid::create(GridVersion::V6_2));
  Grid filled = Grid::create(GridVersion::V6_2);
  filled.cells[7].insert(3);
  EXPECT_NE(filled, Grid::create(GridVersion::V6_2));
}

// An empty default grid is made for the newest rules, as new documents are.
TEST(LineGrid, DefaultGridFollowsTheNewestRules) {
  EXPECT_EQ(Grid{}.version, GridVersion::V6_2);
  EXPECT_EQ(Grid{}, Grid::create(GridVersion::V6_2));
}

}  // namespace
}  // namespace zandolo::physics_grid
