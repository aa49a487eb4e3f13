#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zandolo/format_core/text_escape.hpp"

using namespace zandolo::format_core;

namespace {

std::string escaped(std::string_view text, EscapeStyle style) {
  std::string out;
  append_escaped(out, text, style);
  return out;
}

std::string shortest(double value) {
  std::string out;
  append_shortest(out, value);
  return out;
}

}  // namespace

TEST(TextEscape, EachStyleEscapesControlCharactersItsOwnWay) {
  struct Case {
    std::string_view text, json, terminal;
  };
  const Case cases[] = {
      {"plain é", "plain é", "plain é"},
      {"a\"b\\c", R"(a\"b\\c)", R"(a"b\\c)"},
      {"\n\r\t\b\f", R"(\n\r\t\b\f)", R"(\n\r\t\b\f)"},
      {std::string_view("\x00\x01\x1f", 3), R"(\u0000\u0001\u001f)", R"(\u0000\u0001\u001f)"},
      {"\x1b]0;title\x07", R"(\u001b]0;title\u0007)", R"(\u001b]0;title\u0007)"},
      {"\x7f\u0085\u009f", R"(\u007f\u0085\u009f)", R"(\u007f\u0085\u009f)"},
      {"\u00a0\u2028\U0001F600", "\u00a0\u2028\U0001F600", "\u00a0\u2028\U0001F600"},
      {"\xc2", "\xc2", "\xc2"},  // a cut-off sequence is not taken for a control character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(escaped(c.text, EscapeStyle::Json), c.json);
    EXPECT_EQ(escaped(c.text, EscapeStyle::Terminal), c.terminal);
    EXPECT_EQ(printable_text(c.text), c.terminal);
  }
  std::string quoted;
  append_json_string(quoted, "say \"hi\"");
  EXPECT_EQ(quoted, R"("say \"hi\"")");
}

// Scripts compare numbers with other tools' output: every one is what to_chars writes.
TEST(TextEscape, ShortestNumbersAreWhatToCharsWrites) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,
                                -0.0,
                                1,
                                -1,
                                0.1,
                                2.5,
                                1e300,
                                1e8,
                                1e16,
                                1e21,
                                1e22,
                                123456789012345678.0,
                                99999,
                                100000,
                                4294967295.0,
                                1e-5,
                                0.001,
                                5e-324,
                                -5e-324,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                -1.7976931348623157e308,
                                12345e-10,
                                inf,
                                -inf};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-1e5, 1e5);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);  // NaNs with any payload and sign included
    values.push_back(coordinate(random));
    values.push_back(std::round(coordinate(random)));
  }
  for (const double value : values) {
    char want[64];
    char* end = std::to_chars(want, want + sizeof want, value).ptr;
    ASSERT_EQ(shortest(value), std::string(want, end)) << value;
    ASSERT_LE(static_cast<std::size_t>(end - want), shortest_size_max - 8);
  }
  EXPECT_EQ(shortest(-0.0), "-0");
  EXPECT_EQ(shortest(1e21), "1e+21");
  EXPECT_EQ(shortest(123456789012345678.0), "123456789012345680");
}
