#pragma once

#include <cstddef>
#include <expected>
#include <optional>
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

/// Where a read as the bytes come takes them from, a file being read say.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Up to `into.size()` more bytes written to `into`: how many, 0 at the end, or nothing when
  /// no more can be had (the source knows why).
  [[nodiscard]] virtual std::optional<std::size_t> read(std::span<std::byte> into) = 0;
};

/// Reads a JSON track as its bytes come from `source`, which is expected to hold about `size`
/// bytes, without ever holding the whole file: its line lists are read on every core while
/// the rest is still coming. Absent when this read leaves the outcome to `read` of the whole
/// file: a file too small to gain from it, anything unusual or faulty in it, or a source that
/// failed. Otherwise exactly what `read` gives, a Cancelled stop and running out of memory
/// included. `progress` as for `read`.
[[nodiscard]] std::optional<std::expected<format_core::Track, JsonReadError>> read_streamed(
    ByteSource& source, std::size_t size, std::stop_token stop = {},
    format_core::Progress* progress = nullptr);

}  // namespace zandolo::format_json::reader
