#include "numbers.hpp"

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
    if (out.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return std::nullopt;
    out.magnitude = out.magnitude * 10 + digit;
  }
  return out;
}

namespace {
// Tells an overflow from an underflow once from_chars has refused both alike: the decimal
// exponent of the first significant digit is far above 0 for one and far below for the other.
bool magnitude_is_large(std::string_view text) {
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  long position = 0;  // decimal exponent of the first significant digit, plus one
  bool significant = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++position;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (text[i] != '0') significant = true;
      if (!significant) --position;
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0;
}
}  // namespace

std::optional<double> to_double(std::string_view text) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc{}) return value;
  if (magnitude_is_large(text)) return std::nullopt;
  return text[0] == '-' ? -0.0 : 0.0;
}

float to_float(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from there on, nearest is
  // infinity.
  constexpr double halfway = 3.4028235677973366e38;
  if (std::fabs(value) <= largest) return static_cast<float>(value);
  const float infinity = std::numeric_limits<float>::infinity();
  const float bound = std::fabs(value) >= halfway ? infinity : std::numeric_limits<float>::max();
  return value < 0 ? -bound : bound;
}

namespace {
template <typename T>
std::string shortest(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string out(buffer, result.ptr);
  if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  return out;
}
}  // namespace

std::string shortest_text(double value) { return shortest(value); }
std::string shortest_text(float value) { return shortest(value); }

}  // namespace zandolo::format_json::numbers
