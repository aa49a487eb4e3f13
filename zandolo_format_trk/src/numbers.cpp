/*
 * Parses a whole text as a floating-point number or a 32-bit integer, giving nullopt when any
 * character is left over. Both parsers take off a leading plus sign themselves, as std::from_chars
 * does not accept one. They differ on numbers beyond the type: floats become infinity or zero,
 * integers are refused.
 */
#include "zandolo/format_trk/detail/numbers.hpp"

#include "zandolo/format_core/detail/decimal_exponent.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace zandolo::format_trk::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `lower` must already be in lower case: only `text` is folded, and only its letters A to Z.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// from_chars says only "out of range" for a number too large or too small for its type.
bool too_large(std::string_view digits) {
  // Holds only for digits already found out of range, where the sign of the exponent settles it:
  // 1e400 is too large, 1e-400 too small.
  const auto exponent = format_core::detail::leading_digit_exponent(digits);
  return exponent && *exponent > 0;
}

template <class Float>
std::optional<Float> parse_float(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Float value{};
  if (!is_digit(text[0]) && text[0] != '.') {
    // from_chars would also take "nan(...)"; only the three plain words are numbers here.
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
      value = std::numeric_limits<Float>::infinity();
    } else if (equals_ignoring_case(text, "nan")) {
      value = std::numeric_limits<Float>::quiet_NaN();
    } else {
      return std::nullopt;
    }
    return negative ? -value : value;
  }
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // A range error gets past this check when the whole text was read; "1.5x" stops at the x and
  // fails.
  if (stop != end || error == std::errc::invalid_argument) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves `value` unchanged on a range error, so the result is chosen here.
    value = too_large(text) ? std::numeric_limits<Float>::infinity() : Float{0};
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }
std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }

std::optional<std::int32_t> parse_i32(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty() || !is_digit(text[0])) return std::nullopt;  // "+-5" is no number
  }
  const char* end = text.data() + text.size();
  std::int32_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Empty text fails here as an invalid argument, and 2147483648 as out of range.
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace zandolo::format_trk::detail
