/*
 * Converts JSON number text to values and floating-point values back to text, independently of the
 * locale. The text must already have the shape of a JSON number, since the parsing functions do
 * not report stray characters. Integers are built digit by digit, while to_double leaves the
 * rounding to std::from_chars and settles only what is out of range. The functions share no state.
 */
#include "numbers.hpp"

#include "zandolo/format_core/detail/decimal_exponent.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zandolo::format_json::numbers {

bool is_integer_text(std::string_view text) {
  for (const char c : text)
    if (c == '.' || c == 'e' || c == 'E') return false;
  return true;
}

std::optional<Integer> parse_integer(std::string_view text) {
  Integer out;
  std::size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    out.negative = true;
    i = 1;
  }
  for (; i < text.size(); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tests before multiplying, so the magnitude cannot wrap. With 1844674407370955161 so far, a
    // next digit 5 just reaches the 64-bit maximum, and 6 is refused.
    if (out.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return std::nullopt;
    out.magnitude = out.magnitude * 10 + digit;
  }
  return out;
}

std::optional<double> to_double(std::string_view text) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc{}) return value;
  // Out of range: too large is absent, too small is zero.
  if (const auto exponent = format_core::detail::leading_digit_exponent(text);
      exponent && *exponent > 0)
    return std::nullopt;
  // An underflow keeps its sign, so "-1e-400" becomes -0.0.
  return text[0] == '-' ? -0.0 : 0.0;
}

float to_float(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from there on, nearest is
  // infinity.
  constexpr double halfway = 3.4028235677973366e38;
  if (std::fabs(value) <= largest) return static_cast<float>(value);
  const float infinity = std::numeric_limits<float>::infinity();
  // Between the largest float and `halfway` the nearest float is still the largest one; the tie
  // itself goes to infinity.
  const float bound = std::fabs(value) >= halfway ? infinity : std::numeric_limits<float>::max();
  return value < 0 ? -bound : bound;
}

namespace {
/// Shortest digits, written out in full between 1e-4 and 1e16 ("100000.0", "0.00015"); past
/// those the exponent form is shorter to read ("1e+16", "3.4028235e+38").
template <typename T>
std::string shortest(T value) {
  char buffer[64];
  const double magnitude = std::fabs(static_cast<double>(value));
  if (!std::isfinite(value) || (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16))) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, result.ptr);
    // Plain std::to_chars picks the shorter of fixed and exponent form, so a large value with many
    // digits may come as digits alone and needs the ".0". "1e+16" and "inf" contain letters and
    // stay as they are.
    if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
    return out;
  }
  // The shortest digits come as d.ddde+XX; laid out again without the exponent.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string out, digits;
  for (const char c : scientific.substr(0, e)) {
    if (c == '-') out += c;
    if (c >= '0' && c <= '9') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  // std::from_chars takes a leading '-' but not a '+', so the plus is stepped over.
  std::from_chars(exponent_text.data() + (exponent_text[0] == '+'),
                  exponent_text.data() + exponent_text.size(), exponent);
  if (exponent < 0) {
    out += "0.";
    // 0.00015 arrives as "1.5e-04": digits "15" and exponent -4 give three zeros after the point.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    return out + digits;
  }
  // The number of digits before the point. 100000 has digits "1" and exponent 5, so it is filled
  // up to six; 1234.5 has "12345" and exponent 3, so it is split after four.
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    digits.append(whole - digits.size(), '0');
    return out + digits + ".0";
  }
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}
}  // namespace

std::string shortest_text(double value) { return shortest(value); }
std::string shortest_text(float value) { return shortest(value); }

}  // namespace zandolo::format_json::numbers
