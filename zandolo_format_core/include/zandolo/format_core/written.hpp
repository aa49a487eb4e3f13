#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "zandolo/format_core/detail/big_buffer.hpp"

namespace zandolo::format_core {

/// A track written in one format: the file's bytes and what the format could not hold of it.
struct Written {
  std::string bytes;
  /// One line each, worded to follow the input's name: `the .trk format has no title; dropped`.
  std::vector<std::string> losses;

  [[nodiscard]] std::span<const std::byte> view() const {
    return std::as_bytes(std::span(bytes.data(), bytes.size()));
  }
};

/// Writes a file of at most `most` bytes into `bytes` in one pass: `fill` gets room for `most`
/// bytes and returns the end of what it wrote. Only the pages written are ever touched.
template <class Fill>
void fill_bytes(std::string& bytes, std::size_t most, Fill fill) {
  bytes.resize_and_overwrite(most, [&](char* data, std::size_t) {
    // The first write to each fresh 4 KiB page costs as much as the formatting that fills it.
    detail::advise_huge_pages(data, most);
    return static_cast<std::size_t>(fill(data) - data);
  });
}

/// A value the format cannot store in any form, so no file is written: `line 3: the JSON format
/// has no coordinate NaN`.
struct WriteError {
  std::string message;
  bool operator==(const WriteError&) const = default;
};

/// The message of a write whose stop was requested before it was through.
inline constexpr std::string_view write_cancelled = "cancelled";

}  // namespace zandolo::format_core
