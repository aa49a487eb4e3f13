#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zandolo::format_core::detail {

/// The power of ten of the first significant digit of a decimal number written as an optional
/// sign, digits, an optional fraction and an optional exponent ("-0.025e3" gives 1); absent when
/// every digit is 0. A number parser says only "out of range" for a value too large or too small
/// for its type, and this tells which: far above 0 for one, far below for the other. Exponents
/// are clamped, so no run of digits can overflow.
[[nodiscard]] std::optional<std::int64_t> leading_digit_exponent(std::string_view text);

}  // namespace zandolo::format_core::detail
