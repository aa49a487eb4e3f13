#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "zandolo/format_core/track.hpp"
#include "zandolo/physics_engine/engine.hpp"
#include "zandolo/track_io/file_io.hpp"
#include "zandolo/track_io/load.hpp"

namespace zandolo::studio {

// Loading lives in its own library, shared with the command-line tool; the document speaks
// its words.
using track_io::debug_form;
using track_io::IoErrorKind;
using track_io::load_failure_line;
using track_io::LoadFailure;
using track_io::LoadTrackError;
using track_io::path_extension;
using track_io::read_track;

/// The studio's one open document.
class ZandoloApplicationState {
 public:
  physics_engine::PhysicsEngine physics_engine;  ///< always made for grid version 6.2
  format_core::Track track;

  /// The empty document: an empty track and a fresh engine.
  [[nodiscard]] static ZandoloApplicationState create();

  /// Replaces the engine, then the track, with fresh ones.
  void new_track();

  /// Reads the bytes by the path's extension; on success the track is replaced, on failure
  /// the document stays as it was.
  std::expected<void, LoadTrackError> load_track(std::string path,
                                                 std::span<const std::byte> bytes);

  /// Puts a finished track in place of the old one; the engine stays.
  void replace_track(format_core::Track new_track);

  bool operator==(const ZandoloApplicationState&) const = default;

 private:
  ZandoloApplicationState(physics_engine::PhysicsEngine engine, format_core::Track empty_track);
};

}  // namespace zandolo::studio
