#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "zandolo/format_core/track.hpp"
#include "zandolo/format_json/error.hpp"

namespace zandolo::format_json::reader {

/// Reads a whole JSON track file. On failure there is no track at all, never a half-built one.
[[nodiscard]] std::expected<format_core::Track, JsonReadError> read(std::span<const std::byte> bytes);

}  // namespace zandolo::format_json::reader
