/*
 * Finds the power of ten of a number's first nonzero digit from its text alone, so 1E-400 gives
 * -400 although no double holds it.
 */
#include "zandolo/format_core/detail/decimal_exponent.hpp"

#include <algorithm>

namespace zandolo::format_core::detail {
namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::int64_t> leading_digit_exponent(std::string_view text) {
  std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  std::int64_t exponent = 0;
  bool significant = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (significant)
      ++exponent;
    else if (text[i] != '0')
      significant = true;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (significant) continue;
      --exponent;
      if (text[i] != '0') significant = true;
    }
  }
  // Zero has no such digit, whatever exponent follows it.
  if (!significant) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t written = 0;
    // Clamping at every digit keeps the product far inside 64 bits, however long the exponent is.
    for (; i < text.size() && is_digit(text[i]); ++i)
      written = std::min<std::int64_t>(written * 10 + (text[i] - '0'), 1'000'000'000);
    // For "+0.025e3" the fraction gives -2 and the exponent adds 3, so the result is 1.
    exponent += negative ? -written : written;
  }
  return exponent;
}

}  // namespace zandolo::format_core::detail
