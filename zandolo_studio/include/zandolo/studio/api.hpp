#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "zandolo/format_core/track.hpp"
#include "zandolo/format_json/error.hpp"
#include "zandolo/format_trk/error.hpp"
#include "zandolo/physics_engine/engine.hpp"
#include "zandolo/studio/file_io.hpp"

namespace zandolo::studio {

/// Why a file did not become the document's track.
struct LoadTrackError {
  struct EmptyExtension {
    bool operator==(const EmptyExtension&) const = default;
  };
  struct InvalidUtf8Extension {
    bool operator==(const InvalidUtf8Extension&) const = default;
  };
  struct UnsupportedExtension {
    std::string extension;  ///< as written in the path, without the dot
    bool operator==(const UnsupportedExtension&) const = default;
  };
  struct JsonParsing {
    format_json::JsonReadError error;
    bool operator==(const JsonParsing&) const = default;
  };
  struct TrkParsing {
    format_trk::TrkReadError error;
    bool operator==(const TrkParsing&) const = default;
  };
  std::variant<EmptyExtension, InvalidUtf8Extension, UnsupportedExtension, JsonParsing, TrkParsing>
      value;
  bool operator==(const LoadTrackError&) const = default;
};

/// `EmptyExtension`, `UnsupportedExtension("png")`, `TrkParsing(InvalidMagicNumber("[...]"))`, ...
[[nodiscard]] std::string debug_form(const LoadTrackError& error);

/// The line printed for a failed load: "IO error occurred on load: entity not found".
[[nodiscard]] std::string load_failure_line(IoErrorKind kind);
/// The line printed for a rejected file: "Parse error occurred on load: " and the debug form.
[[nodiscard]] std::string load_failure_line(const LoadTrackError& error);

/// The part of the last path component after its last dot; absent when the path has no file
/// name (empty, a root, ending in `..` or `/`), or the name has no dot but a leading one.
[[nodiscard]] std::optional<std::string_view> path_extension(std::string_view path);

/// Picks the reader by the path's extension alone and runs it. Pure: safe off the UI thread.
[[nodiscard]] std::expected<format_core::Track, LoadTrackError> read_track(
    std::string_view path, std::span<const std::byte> bytes);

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
  std::expected<void, LoadTrackError> load_track(std::string path, std::span<const std::byte> bytes);

  /// Puts a finished track in place of the old one; the engine stays.
  void replace_track(format_core::Track new_track);

  bool operator==(const ZandoloApplicationState&) const = default;

 private:
  ZandoloApplicationState(physics_engine::PhysicsEngine engine, format_core::Track empty_track);
};

}  // namespace zandolo::studio
