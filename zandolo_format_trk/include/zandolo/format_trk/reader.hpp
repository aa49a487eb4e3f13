#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "zandolo/format_core/track.hpp"
#include "zandolo/format_trk/error.hpp"

namespace zandolo::format_trk::reader {

/// Reads a whole .trk file. On failure there is no track at all, never a half-built one.
[[nodiscard]] std::expected<format_core::Track, TrkReadError> read(
    std::span<const std::byte> bytes);

}  // namespace zandolo::format_trk::reader
