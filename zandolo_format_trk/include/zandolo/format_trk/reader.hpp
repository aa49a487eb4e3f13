#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <stop_token>

#include "zandolo/format_core/track.hpp"
#include "zandolo/format_trk/error.hpp"

namespace zandolo::format_trk::reader {

/// Reads a whole .trk file. On failure there is no track at all, never a half-built one.
/// A stop requested on `stop` ends the read early with Other(Cancelled); it is looked at
/// every few tens of thousands of lines or bytes. Running out of memory gives
/// Other(OutOfMemory).
[[nodiscard]] std::expected<format_core::Track, TrkReadError> read(std::span<const std::byte> bytes,
                                                                   std::stop_token stop = {});

}  // namespace zandolo::format_trk::reader
