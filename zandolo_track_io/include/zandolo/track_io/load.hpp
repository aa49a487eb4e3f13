#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "zandolo/format_core/progress.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/format_json/error.hpp"
#include "zandolo/format_trk/error.hpp"
#include "zandolo/track_io/file_io.hpp"

namespace zandolo::track_io {

/// Why a file's bytes did not become a track.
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

/// The part of the last path component after its last dot; absent when the path has no file
/// name (empty, a root, ending in `..` or `/`), or the name has no dot but a leading one.
[[nodiscard]] std::optional<std::string_view> path_extension(std::string_view path);

/// Picks the reader by the path's extension alone and runs it. Pure: safe off the UI thread.
/// `progress`, when given, is raised by the reader towards the size of `bytes`.
[[nodiscard]] std::expected<format_core::Track, LoadTrackError> read_track(
    std::string_view path, std::span<const std::byte> bytes, std::stop_token stop = {},
    format_core::Progress* progress = nullptr);

/// Why an opened file did not become a track: it could not be read, or it was rejected.
using LoadFailure = std::variant<IoErrorKind, LoadTrackError>;

/// The line printed for a failed load: "IO error occurred on load: entity not found".
[[nodiscard]] std::string load_failure_line(IoErrorKind kind);
/// The line printed for a rejected file: "Parse error occurred on load: " and the debug form.
[[nodiscard]] std::string load_failure_line(const LoadTrackError& error);
[[nodiscard]] std::string load_failure_line(const LoadFailure& failure);

/// A track read from a file, with the time reading and parsing took together.
struct LoadedTrack {
  format_core::Track track;
  double seconds = 0.0;
};

/// Reads the file at `path` (raw bytes of a Linux path) once and parses it by its extension:
/// the one load of the studio and of every tool command. Blocking: never on the UI thread.
/// A load that runs out of memory fails with `IoErrorKind::OutOfMemory`; one whose `stop` was
/// requested fails with `IoErrorKind::Interrupted`, as soon as the reader notices. `progress`,
/// when given, gets the file's size as its total once the file is read, and the bytes parsed as
/// they go.
[[nodiscard]] std::expected<LoadedTrack, LoadFailure> load_track_file(
    const std::string& path, std::stop_token stop = {}, format_core::Progress* progress = nullptr);

}  // namespace zandolo::track_io
