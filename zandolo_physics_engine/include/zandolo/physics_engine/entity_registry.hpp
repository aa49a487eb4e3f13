/*
 * Keeps templates in a hash map and entities in an ordered map, so entities iterate by ascending
 * id while templates have no fixed order.
 */
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>

#include "zandolo/physics_engine/entity.hpp"
#include "zandolo/physics_engine/entity_template.hpp"

namespace zandolo::physics_engine {

enum class EntityId : std::uint64_t {};

struct EntityRegistry {
  std::unordered_map<std::uint64_t, EntityTemplate> templates;
  std::map<EntityId, Entity> entities;
  std::uint32_t counter = 0;
  bool operator==(const EntityRegistry&) const = default;
};

}  // namespace zandolo::physics_engine
