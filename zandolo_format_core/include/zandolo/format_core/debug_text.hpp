#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zandolo::format_core {

/// The text in double quotes, with `"`, `\` and control characters escaped: the one escaper
/// behind every error's debug form.
[[nodiscard]] std::string quoted_text(std::string_view text);

/// Where a byte string stops being UTF-8.
struct Utf8Error {
  std::size_t valid_up_to = 0;  ///< bytes of valid UTF-8 before the fault
  std::optional<std::size_t>
      error_len;  ///< length of the bad sequence; absent when cut off at the end
  bool operator==(const Utf8Error&) const = default;
};

/// `Utf8Error { valid_up_to: 5, error_len: Some(1) }`.
[[nodiscard]] std::string debug_form(const Utf8Error& error);

/// Checks strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] std::optional<Utf8Error> find_utf8_error(std::span<const std::byte> bytes);
[[nodiscard]] std::optional<Utf8Error> find_utf8_error(std::string_view text);

}  // namespace zandolo::format_core
