#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace zandolo::physics_engine {

enum class SegmentId : std::uint64_t {};
enum class MountId : std::uint64_t {};

/// The shape of a kind of entity (a rider and its sled): points, bones and mounts.
struct EntityTemplate {
  std::map<std::uint64_t, std::uint64_t> points;
  std::map<SegmentId, std::uint64_t> bones;
  std::map<SegmentId, std::uint64_t> joints;  ///< same type as `bones`
  std::map<SegmentId, std::set<MountId>> mounts;
  std::map<MountId, std::uint64_t> mount_points;
  std::uint32_t remount_frames = 0;
  bool operator==(const EntityTemplate&) const = default;
};

}  // namespace zandolo::physics_engine
