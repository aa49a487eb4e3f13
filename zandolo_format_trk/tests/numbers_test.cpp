/*
 * Pins down which texts the number parsers behind the metadata accept. Parsing is strict about the
 * whole text, so spaces or trailing characters give no value, while floats too large or too small
 * become infinity or zero and integers out of range are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "zandolo/format_trk/detail/numbers.hpp"

namespace zandolo::format_trk::detail {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TrkNumbers, Floats) {
  struct Case {
    std::string_view text;
    std::optional<double> want;  // NaN checked apart
  };
  // An exponent too long for any integer type still has to work: it gives infinity or a signed
  // zero, not a failure.
  const Case cases[] = {
      {"1.5", 1.5},
      {"-2", -2.0},
      {"+2", 2.0},
      {"1e3", 1000.0},
      {"2.5E-1", 0.25},
      {".5", 0.5},
      {"5.", 5.0},
      {"007", 7.0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"1e400", inf},
      {"-1e-99999999999999999999", -0.0},
      {"1e99999999999999999999", inf},
      {"-9e999", -inf},
      {"0.0000001e-400", 0.0},
      {"1e-400", 0.0},
      {"100000e-5", 1.0},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"infinit", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1,5", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_f64(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // Reading the values is allowed only here, where both are known to be present.
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
      // 0.0 and -0.0 compare equal, so the sign needs its own check.
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.want));
    }
  }
  // NaN is unequal to itself, so these texts cannot stand in the table above.
  for (const std::string_view nan : {"nan", "NaN", "-nAn", "+NAN"})
    EXPECT_TRUE(std::isnan(*parse_f64(nan))) << nan;
}

// 1e39 is a fine double but exceeds the largest float, about 3.4e38, so this shows the limit of
// the narrower type.
TEST(TrkNumbers, SingleWidthFloatsOverflowAndUnderflowQuietly) {
  EXPECT_EQ(parse_f32("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("1e-50"), 0.0f);
  EXPECT_EQ(parse_f32("2"), 2.0f);
  EXPECT_FALSE(parse_f32("2f").has_value());
}

TEST(TrkNumbers, Integers) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> want;
  };
  // Covers both ends of the 32-bit range and the first value beyond each.
  const Case cases[] = {
      {"0", 0},
      {"255", 255},
      {"+7", 7},
      {"-1", -1},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares optionals, so a refused text and a wrong value both fail here.
    EXPECT_EQ(parse_i32(c.text), c.want);
  }
}

}  // namespace
}  // namespace zandolo::format_trk::detail
