#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>

#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_core/detail/decimal_exponent.hpp"

namespace zandolo::format_core::detail {
namespace {

TEST(DecimalExponent, PlacesTheFirstSignificantDigit) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> exponent;
  };
  const Case cases[] = {
      {"7", 0},
      {"-120", 2},
      {"+0.025e3", 1},
      {"0.001", -3},
      {"1e308", 308},
      {"00012.5", 1},
      {"1E-400", -400},
      {".5", -1},
      {"0", std::nullopt},
      {"-0.000e99", std::nullopt},
      {"", std::nullopt},
      {"9e99999999999999999999", 1'000'000'000},  // clamped, never overflows
      {"1.5e+2", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(leading_digit_exponent(c.text), c.exponent) << c.text;
}

// Small lists stay on the ordinary heap, big ones on whole huge pages; both hand back what was
// put in and free cleanly (the sanitizer build checks the pairing).
TEST(BigBuffer, VectorsAndArraysOfEverySizeKeepTheirValues) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{600'000}}) {
    SCOPED_TRACE(count);
    BigVector<std::uint64_t> list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(i);
    EXPECT_EQ(std::accumulate(list.begin(), list.end(), std::uint64_t{0}),
              count * (count - (count > 0)) / 2);
    auto array = make_big_array<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) array[i] = static_cast<std::uint32_t>(i);
    if (count > 0) {
      EXPECT_EQ(array[count - 1], count - 1);
    }
  }
}

// A count whose bytes do not fit a size is refused before anything is asked of the system.
TEST(BigBuffer, ImpossibleSizesThrowBadAlloc) {
  BigBufferAllocator<std::uint64_t> allocator;
  EXPECT_THROW((void)allocator.allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
  EXPECT_THROW((void)make_big_array<std::uint64_t>(static_cast<std::size_t>(-1) / 4),
               std::bad_alloc);
}

}  // namespace
}  // namespace zandolo::format_core::detail
