#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <stop_token>

#include "zandolo/format_core/progress.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/format_json/error.hpp"

namespace zandolo::format_json::reader {

/// Reads a whole JSON track file. On failure there is no track at all, never a half-built one.
/// A stop requested on `stop` ends the read early with Other(Cancelled); it is looked at
/// every few tens of thousands of lines or bytes. Running out of memory gives
/// Other(OutOfMemory). `progress`, when given, has its `done` raised now and then to the bytes
/// of the file read so far, and to all of them once the read is through; `total` is the caller's.
[[nodiscard]] std::expected<format_core::Track, JsonReadError> read(
    std::span<const std::byte> bytes, std::stop_token stop = {},
    format_core::Progress* progress = nullptr);

}  // namespace zandolo::format_json::reader
