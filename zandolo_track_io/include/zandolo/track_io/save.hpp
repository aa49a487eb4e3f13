#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zandolo/format_core/track.hpp"
#include "zandolo/format_core/written.hpp"
#include "zandolo/track_io/file_io.hpp"

namespace zandolo::track_io {

/// The formats a track can be written in.
enum class TrackFormat { Trk, Json };

/// The format a path's extension names, exactly as loading reads it: `trk` or `json`.
[[nodiscard]] std::optional<TrackFormat> format_for_path(std::string_view path);

struct SaveOptions {
  bool compact_lines = false;  ///< JSON only: solid lines in the positional form
  bool replace = false;        ///< write over an existing file
};

/// Why a track was not saved: the format has no form for one of its values, or the file could
/// not be written (`AlreadyExists` when it is there and `replace` is off).
using SaveFailure = std::variant<format_core::WriteError, IoErrorKind>;

/// "the JSON format ...", "file exists", "no space left on device", ...
[[nodiscard]] std::string save_failure_text(const SaveFailure& failure);

/// Writes the track in `format` through `write_file_atomically`: a failure leaves no file, no
/// temporary file and an existing file as it was. Gives the losses, one line each, on success.
/// Blocking: never on the UI thread.
[[nodiscard]] std::expected<std::vector<std::string>, SaveFailure> save_track_file(
    const std::string& path, const format_core::Track& track, TrackFormat format,
    SaveOptions options = {});

}  // namespace zandolo::track_io
