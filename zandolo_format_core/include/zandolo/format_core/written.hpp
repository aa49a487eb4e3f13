#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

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

/// A value the format cannot store in any form, so no file is written: `line 3: the JSON format
/// has no coordinate NaN`.
struct WriteError {
  std::string message;
  bool operator==(const WriteError&) const = default;
};

}  // namespace zandolo::format_core
