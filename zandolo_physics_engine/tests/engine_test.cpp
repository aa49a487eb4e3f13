/*
 * Checks that a new engine has empty containers, a zero counter and the requested grid version,
 * and that engines compare by value.
 */
#include <gtest/gtest.h>

#include "zandolo/physics_engine/engine.hpp"

using namespace zandolo::physics_engine;
using zandolo::format_core::GridVersion;

TEST(PhysicsEngine, StartsEmptyWithItsGridVersion) {
  for (const GridVersion version : {GridVersion::V6_0, GridVersion::V6_1, GridVersion::V6_2}) {
    const PhysicsEngine engine = PhysicsEngine::create(version);
    EXPECT_EQ(engine.grid.version, version);
    EXPECT_EQ(engine.registry.counter, 0u);
    EXPECT_TRUE(engine.registry.templates.empty());
    EXPECT_TRUE(engine.registry.entities.empty());
    EXPECT_TRUE(engine.side_table.empty());
    EXPECT_TRUE(engine.grid.cells.empty());
    EXPECT_TRUE(engine.grid.ordered_table.empty());
  }
}

TEST(PhysicsEngine, TwoNewEnginesAreEqualInContent) {
  // Separate calls give separate objects, so this holds only while equality looks at contents.
  EXPECT_EQ(PhysicsEngine::create(GridVersion::V6_2), PhysicsEngine::create(GridVersion::V6_2));
  // Both engines are empty, so the version stored in the grid is all that tells them apart.
  EXPECT_NE(PhysicsEngine::create(GridVersion::V6_2), PhysicsEngine::create(GridVersion::V6_1));
}
