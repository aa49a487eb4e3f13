#pragma once

#include <expected>
#include <stop_token>

#include "zandolo/format_core/progress.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/format_core/written.hpp"

namespace zandolo::format_json::writer {

struct Options {
  /// Solid lines in the positional "linesArray" form wherever it holds them exactly; the rest
  /// stay objects in "lines".
  bool compact_lines = false;
};

/// Writes the track as the JSON object the browser edition saves, every value the model holds,
/// numbers as the shortest text that reads back to the same double. Reading the bytes back gives
/// the same track wherever JSON can hold it, and `losses` names the rest (the song, several
/// gravity well sizes, ...). Fails where JSON has no text for a value: a coordinate, multiplier,
/// width, gravity well size or rider value that is NaN or infinite, a text that is not UTF-8.
/// A stop requested on `stop` ends the write between chunks of lines with the error
/// `format_core::write_cancelled`.
/// `progress`, when given, has its `done` raised now and then to the bytes written so far;
/// `total` is the caller's (about the size of the file read, or of the last one written).
[[nodiscard]] std::expected<format_core::Written, format_core::WriteError> write(
    const format_core::Track& track, Options options = {}, std::stop_token stop = {},
    format_core::Progress* progress = nullptr);

}  // namespace zandolo::format_json::writer
