#pragma once

#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "zandolo/format_core/progress.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/format_core/written.hpp"

namespace zandolo::format_trk::writer {

/// Writes the track as a .trk file with the fewest features that carry it: reading the bytes
/// back gives the same track wherever the format can hold it, and `losses` names the rest
/// (titles, layers, more riders, a multiplier the byte cannot carry, ...). Fails only where no
/// file could be read back at all: a song name holding "\r\n" or not UTF-8, more than 2^32 lines.
/// A stop requested on `stop` ends the write between chunks of lines with the error
/// `format_core::write_cancelled`. `progress`, when given, has its `done` raised now and then by
/// the bytes written; `total` is the caller's.
[[nodiscard]] std::expected<format_core::Written, format_core::WriteError> write(
    const format_core::Track& track, std::stop_token stop = {},
    format_core::Progress* progress = nullptr);

/// What `write` would give as its `losses`, or the error it would fail with, found without
/// laying down a byte: one pass over the track, for a caller that asks about them first.
[[nodiscard]] std::expected<std::vector<std::string>, format_core::WriteError> losses(
    const format_core::Track& track);

}  // namespace zandolo::format_trk::writer
