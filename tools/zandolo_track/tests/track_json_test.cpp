/*
 * Builds tracks in memory, writes them as JSON through a temporary stdio file and searches the
 * resulting text for the values under test. One test compares numbers in scenery lines with what
 * std::to_chars gives, the other compares escaped titles. Both find their place by the writer's
 * exact punctuation and line breaks, so a change of layout there breaks them even if the JSON
 * stays equivalent.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "zandolo/tool/track_json.hpp"

using namespace zandolo::format_core;

namespace {

std::string dump(const Track& track) {
  std::FILE* file = std::tmpfile();
  EXPECT_TRUE(zandolo::tool::write_track_json(track, file));
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  std::fclose(file);
  return text;
}

std::string to_chars_text(double value) {
  // to_chars writes no terminator, so the string's end comes from the returned pointer.
  char digits[400];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

// Scripts compare dumps with other tools' output: every number must be what to_chars writes.
TEST(TrackJson, NumbersAreWrittenAsToCharsWritesThem) {
  std::vector<double> values = {1,
                                -0.0,
                                0.1,
                                1e300,
                                1e8,
                                1e16,
                                123456789012345678.0,
                                100,
                                1e-5,
                                0.001,
                                5e-324,
                                1.7976931348623157e308,
                                1e21,
                                1e22,
                                12345e-10,
                                2.5};
  // The fixed seed repeats the same engine output on each run, so a failing value can be
  // reproduced.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> coordinate(-1e5, 1e5);
  for (int i = 0; i < 20000; ++i) {
    // Random bits reach extreme exponents that the coordinate range below does not; NaN and
    // infinities are dropped because the writer quotes them.
    const std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
    values.push_back(coordinate(random));
    // Whole numbers with trailing zeros exercise the choice between fixed and scientific form:
    // 100000 becomes 1e+05, but 12345000 stays as it is.
    values.push_back(std::round(coordinate(random)) * 1000);
    values.push_back(std::round(coordinate(random)));
    values.push_back(std::round(coordinate(random) / 1000) * 10);
  }
  TrackBuilder builder;
  for (const double value : values)
    builder.scenery_lines.push_back(SceneryLine{value, value, 0, 0, 0});
  const std::string text = dump(std::move(builder).build());
  std::size_t at = text.find("\"scenery_lines\":[");
  for (const double value : values) {
    // Each search starts inside the previous row, so it moves on by exactly one row, and +2 steps
    // past the line break and bracket.
    at = text.find("\n[", at) + 2;
    const std::size_t comma = text.find(',', at);
    ASSERT_EQ(text.substr(at, comma - at), to_chars_text(value)) << value;
  }
}

// Texts are JSON strings whose control characters, the second block U+0080 to U+009F too, are
// escaped; everything else stays UTF-8.
TEST(TrackJson, TextsEscapeQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"plain é", R"("plain é")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f\u0085\u009f", R"("\u007f\u0085\u009f")"},
      {"\u00a0\u2028", "\"\u00a0\u2028\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    TrackBuilder builder;
    builder.set_title(std::string(c.text));
    const std::string text = dump(std::move(builder).build());
    const std::size_t at = text.find("\"title\":") + 8;
    // Ending at the artist key rather than at the next quote keeps escaped quotes inside the title
    // from cutting it short.
    EXPECT_EQ(text.substr(at, text.find(",\n\"artist\"") - at), c.want);
  }
}
