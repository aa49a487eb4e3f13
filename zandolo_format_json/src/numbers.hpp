#pragma once

// Numbers arrive as their JSON text; these turn the text into exactly the value it writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zandolo::format_json::numbers {

/// No fraction and no exponent: the only numbers an integer key accepts.
[[nodiscard]] bool is_integer_text(std::string_view text);

/// An integer text as sign and magnitude; absent when the magnitude passes 64 bits.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;
};
[[nodiscard]] std::optional<Integer> parse_integer(std::string_view text);

/// The double nearest to the decimal text; a value too small for a double is 0, one too large
/// for it is absent.
[[nodiscard]] std::optional<double> to_double(std::string_view text);

/// The float nearest to a double, infinity past the largest float as IEEE rounding says.
[[nodiscard]] float to_float(double value);

/// The shortest text that reads back to the same value, with ".0" on whole numbers: `1.0`, `2.5`,
/// `100000.0`; only past 1e16 and below 1e-4 with an exponent.
[[nodiscard]] std::string shortest_text(double value);
[[nodiscard]] std::string shortest_text(float value);

}  // namespace zandolo::format_json::numbers
