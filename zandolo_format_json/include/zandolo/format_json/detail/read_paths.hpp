#pragma once

// The two ways `reader::read` reads a file, apart so a fuzzer can hold one against the other.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>

#include "zandolo/format_core/progress.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/format_json/error.hpp"
#include "zandolo/format_json/reader.hpp"

namespace zandolo::format_json::reader::detail {

/// The full reader: any file, every error with its line and column.
[[nodiscard]] std::expected<format_core::Track, JsonReadError> read_full(
    std::span<const std::byte> bytes, const std::stop_token& stop, format_core::Progress* progress);

/// How much of a line list one thread reads at a time.
inline constexpr std::size_t piece_bytes = std::size_t{256} << 10;

/// Files smaller than this are read whole before a thread could start.
inline constexpr std::size_t quick_read_least = 2 * piece_bytes;

/// The quick read of a well-formed file as its bytes come from `source`: its "lines" and
/// "linesArray" are read in pieces on every core, the rest by the full reader. Absent when the
/// file holds anything it leaves to the full reader (any fault included) or the source failed;
/// otherwise exactly what the full reader gives. `size` is what the source is expected to hold.
[[nodiscard]] std::optional<std::expected<format_core::Track, JsonReadError>> read_quick(
    ByteSource& source, std::size_t size, const std::stop_token& stop,
    format_core::Progress* progress, std::size_t piece_size = piece_bytes);

/// The same of bytes in memory, handed over `read_size` bytes at a time.
[[nodiscard]] std::optional<std::expected<format_core::Track, JsonReadError>> read_quick(
    std::span<const std::byte> bytes, const std::stop_token& stop, format_core::Progress* progress,
    std::size_t piece_size = piece_bytes, std::size_t read_size = std::size_t{1} << 20);

}  // namespace zandolo::format_json::reader::detail
