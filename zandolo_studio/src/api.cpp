/*
 * Holds the physics engine and the track, and replaces them for a new document or a loaded file.
 */
#include "zandolo/studio/api.hpp"

#include <utility>

namespace zandolo::studio {

ZandoloApplicationState::ZandoloApplicationState(physics_engine::PhysicsEngine engine,
                                                 format_core::Track empty_track)
    : physics_engine(std::move(engine)), track(std::move(empty_track)) {}

ZandoloApplicationState ZandoloApplicationState::create() {
  auto engine = physics_engine::PhysicsEngine::create(format_core::GridVersion::V6_2);
  return ZandoloApplicationState(std::move(engine), format_core::TrackBuilder{}.build());
}

// Starts both afresh, with the same grid version as create().
void ZandoloApplicationState::new_track() {
  physics_engine = physics_engine::PhysicsEngine::create(format_core::GridVersion::V6_2);
  track = format_core::TrackBuilder{}.build();
}

std::expected<void, LoadTrackError> ZandoloApplicationState::load_track(
    std::string path, std::span<const std::byte> bytes) {
  // Parsing finishes before anything is replaced, so a failed load leaves the current track in
  // place.
  auto loaded = read_track(path, bytes);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  replace_track(std::move(*loaded));
  return {};
}

// Swaps only the track; the engine stays.
void ZandoloApplicationState::replace_track(format_core::Track new_track) {
  track = std::move(new_track);
}

}  // namespace zandolo::studio
