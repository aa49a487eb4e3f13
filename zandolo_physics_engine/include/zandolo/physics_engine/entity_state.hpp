#pragma once

#include <cstdint>
#include <map>

namespace zandolo::physics_engine {

/// One entity at one moment.
struct EntityState {
  std::map<std::uint64_t, std::uint64_t> positions;
  std::map<std::uint64_t, std::uint64_t> velocities;
  std::map<std::uint64_t, std::uint64_t> mounts;
  bool operator==(const EntityState&) const = default;
};

}  // namespace zandolo::physics_engine
