#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zandolo/format_core/progress.hpp"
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
/// not be written (`AlreadyExists` when it is there and `replace` is off). A write whose stop
/// was requested fails with `IoErrorKind::Interrupted`.
using SaveFailure = std::variant<format_core::WriteError, IoErrorKind>;

/// "the JSON format ...", "file exists", "no space left on device", ...
[[nodiscard]] std::string save_failure_text(const SaveFailure& failure);

/// About how many bytes the track takes in `format`: the total of a save's progress.
[[nodiscard]] std::uint64_t estimated_size(const format_core::Track& track, TrackFormat format);

/// What a save of the track in `format` would lose, one line each, or why it would fail for the
/// format's sake: the same as `save_track_file` gives, found without formatting the file, so a
/// caller can ask about the losses before anything is written. Cheap: one pass over the track.
[[nodiscard]] std::expected<std::vector<std::string>, SaveFailure> save_losses(
    const format_core::Track& track, TrackFormat format, SaveOptions options = {});

/// Writes the track in `format` through `write_file_atomically`: a failure leaves no file, no
/// temporary file and an existing file as it was. Gives the losses, one line each, on success.
/// A stop requested before the file has its name, the write to disk included, leaves nothing.
/// `progress` gets the estimated size as its total and is raised by the bytes formatted.
/// Blocking: never on the UI thread.
[[nodiscard]] std::expected<std::vector<std::string>, SaveFailure> save_track_file(
    const std::string& path, const format_core::Track& track, TrackFormat format,
    SaveOptions options = {}, std::stop_token stop = {}, format_core::Progress* progress = nullptr);

}  // namespace zandolo::track_io
