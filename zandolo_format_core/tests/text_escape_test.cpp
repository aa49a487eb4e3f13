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

}  // namespace

TEST(TextEscape, EachStyleEscapesControlCharactersItsOwnWay) {
  struct Case {
    std::string_view text, json, debug, shown;
  };
  const Case cases[] = {
      {"plain é", "plain é", "plain é", "plain é"},
      {"a\"b\\c", R"(a\"b\\c)", R"(a\"b\\c)", R"(a"b\c)"},
      {"\n\r\t\b\f", R"(\n\r\t\b\f)", R"(\n\r\t\u{8}\u{c})", R"(\n\r\t\u{8}\u{c})"},
      {std::string_view("\x00\x01\x1f", 3), R"(\u0000\u0001\u001f)", R"(\0\u{1}\u{1f})",
       R"(\0\u{1}\u{1f})"},
      {"\x1b]0;title\x07", R"(\u001b]0;title\u0007)", R"(\u{1b}]0;title\u{7})",
       R"(\u{1b}]0;title\u{7})"},
      {"\x7f\u0085\u009f", R"(\u007f\u0085\u009f)", R"(\u{7f}\u{85}\u{9f})",
       R"(\u{7f}\u{85}\u{9f})"},
      // The marks that reorder a line or break it are data to JSON, and escaped where people
      // read them.
      {"\u202ekrt.exe", "\u202ekrt.exe", R"(\u{202e}krt.exe)", R"(\u{202e}krt.exe)"},
      {"a\u2066b\u200f\u061c\u2028", "a\u2066b\u200f\u061c\u2028",
       R"(a\u{2066}b\u{200f}\u{61c}\u{2028})", R"(a\u{2066}b\u{200f}\u{61c}\u{2028})"},
      {"\u00a0\u2010\u2030\u2065\u206a\U0001F600", "\u00a0\u2010\u2030\u2065\u206a\U0001F600",
       "\u00a0\u2010\u2030\u2065\u206a\U0001F600", "\u00a0\u2010\u2030\u2065\u206a\U0001F600"},
      {"\xc2", "\xc2", "\xc2", "\xc2"},  // a cut-off sequence is not taken for a control character
      {"\xe2\x80", "\xe2\x80", "\xe2\x80", "\xe2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(escaped(c.text, EscapeStyle::Json), c.json);
    EXPECT_EQ(escaped(c.text, EscapeStyle::Debug), c.debug);
    EXPECT_EQ(escaped(c.text, EscapeStyle::Shown), c.shown);
  }
  std::string quoted;
  append_json_string(quoted, "say \"hi\"");
  EXPECT_EQ(quoted, R"("say \"hi\"")");
}

TEST(TextEscape, ShownTextMendsBadBytesAndCutsLongTexts) {
  struct Case {
    std::string_view text;
    std::size_t most;
    std::string_view want;
  };
  const Case cases[] = {
      {"hill.trk", 100, "hill.trk"},
      {"two\nlines\tand\x1B[2J", 100, "two\\nlines\\tand\\u{1b}[2J"},
      {"bad\xFF\xFE.trk", 100, "bad\uFFFD\uFFFD.trk"},
      {"\xC0\xAF", 100, "\uFFFD\uFFFD"},            // an overlong slash is no slash
      {"\xED\xA0\x80", 100, "\uFFFD\uFFFD\uFFFD"},  // a lone surrogate
      {"cut\xE2\x82", 100, "cut\uFFFD\uFFFD"},
      {"Zürich — 雪", 100, "Zürich — 雪"},
      {"abcdef", 3, "abc…"},
      {"日本語です", 4, "日本語で…"},
      {"ab\377cd", 3, "ab\uFFFD…"},  // a stray byte, in octal so "cd" stays letters
      {"abc", 3, "abc"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(shown_text(c.text, c.most), c.want);
  }
  // A long text is read only as far as it is shown, whatever it holds further on.
  std::string long_text(1 << 20, 'a');
  long_text += "\xE2\x80\xAE\xFF";
  EXPECT_EQ(shown_text(long_text, 5), "aaaaa…");
  EXPECT_TRUE(shown_text(long_text).ends_with("a\\u{202e}\uFFFD"));
  // A character that straddles the window's end is read whole.
  EXPECT_EQ(shown_text(std::string(11, 'a') + "日本" + std::string(40, 'b'), 13),
            std::string(11, 'a') + "日本…");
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
  // Every count of digits at every place around the point, where written out in full and the
  // exponent form take turns being shorter, and either side of 2^53.
  std::uniform_int_distribution<int> digit_count(1, 17), place(-30, 30);
  for (int i = 0; i < 100000; ++i) {
    const int count = digit_count(random);
    std::string text = std::to_string(random() % 9 + 1);
    while (static_cast<int>(text.size()) < count) text += static_cast<char>('0' + random() % 10);
    text += 'e' + std::to_string(place(random));
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    values.push_back(value);
    values.push_back(std::nextafter(value, 0.0));
  }
  for (int shift = -60; shift <= 60; ++shift) {
    values.push_back(std::ldexp(1.0, shift));
    values.push_back(std::ldexp(1.0, shift) * 3);
    values.push_back(9007199254740992.0 + shift * 2);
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
