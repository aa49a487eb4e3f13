/*
 * Holds a starting state beside a growable list of states; equality compares that list in order.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "zandolo/physics_engine/entity_state.hpp"

namespace zandolo::physics_engine {

struct Entity {
  std::vector<EntityState> history;
  EntityState initial;
  std::uint64_t template_key = 0;
  bool operator==(const Entity&) const = default;
};

}  // namespace zandolo::physics_engine
