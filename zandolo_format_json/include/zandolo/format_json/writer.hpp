#pragma once

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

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

/// What `write` would give as its `losses`, or the error it would fail with, found without
/// formatting a byte: one pass over the track, for a caller that asks about them first.
[[nodiscard]] std::expected<std::vector<std::string>, format_core::WriteError> losses(
    const format_core::Track& track, Options options = {});

/// Where a write as it goes hands its bytes, in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Takes the next bytes of the file; false when it can take no more (it knows why), which
  /// ends the write.
  [[nodiscard]] virtual bool put(std::string_view bytes) = 0;
};

/// `write`, with the file's bytes handed to `sink` as they are made rather than held: only the
/// text around the lines and a couple of chunks of lines are in memory at once, and the sink
/// can be writing while the lines are formatted. The result's `bytes` stay empty. Every check
/// is made before the first byte is handed on; a sink that fails ends the write with an error.
[[nodiscard]] std::expected<format_core::Written, format_core::WriteError> write_to(
    ByteSink& sink, const format_core::Track& track, Options options = {},
    std::stop_token stop = {}, format_core::Progress* progress = nullptr);

}  // namespace zandolo::format_json::writer
