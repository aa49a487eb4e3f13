#include "zandolo/format_core/text_escape.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <dragonbox/dragonbox.h>

#include "zandolo/format_core/debug_text.hpp"

namespace zandolo::format_core {

namespace {

/// Appends to a string.
struct StringOut {
  std::string& text;
  void append(const char* data, std::size_t size) { text.append(data, size); }
  StringOut& operator+=(std::string_view more) {
    text += more;
    return *this;
  }
  StringOut& operator+=(char c) {
    text += c;
    return *this;
  }
};

/// Writes into room made in advance.
struct RawOut {
  char* at;
  void append(const char* data, std::size_t size) {
    std::memcpy(at, data, size);
    at += size;
  }
  RawOut& operator+=(std::string_view more) {
    append(more.data(), more.size());
    return *this;
  }
  RawOut& operator+=(char c) {
    *at++ = c;
    return *this;
  }
};

/// The code point of a mark that reorders text or breaks a line at `text[i]`, or 0; its UTF-8
/// takes `length` bytes.
char32_t reordering_mark(std::string_view text, std::size_t i, std::size_t& length) {
  const auto at = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  if (at(0) == 0xD8 && at(1) == 0x9C) {
    length = 2;
    return 0x061C;
  }
  if (at(0) != 0xE2) return 0;
  length = 3;
  const unsigned char second = at(1), third = at(2);
  if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE))) {
    return 0x2000 + (third - 0x80);
  }
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0x2040 + (third - 0x80);
  return 0;
}

template <class Out>
void escape(Out& out, std::string_view text, EscapeStyle style) {
  static constexpr char hex[] = "0123456789abcdef";
  const bool debug = style != EscapeStyle::Json;
  const auto escape_code = [&](char32_t code) {
    if (debug) {
      out += "\\u{";
      bool leading = true;
      for (int shift = 12; shift >= 0; shift -= 4) {
        const auto digit = (code >> shift) & 0xf;
        if (leading && digit == 0 && shift > 0) continue;
        leading = false;
        out += hex[digit];
      }
      out += '}';
    } else {
      const char escape[] = {'\\', 'u', '0', '0', hex[code >> 4], hex[code & 0xf]};
      out.append(escape, sizeof escape);
    }
  };
  std::size_t plain = 0;  // start of the run of characters copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    const bool mark_lead = (byte == 0xE2 || byte == 0xD8) && debug;
    if (byte >= 0x20 && byte != 0x7f && c != '\\' && c != '"' && !c1 && !mark_lead) continue;
    if ((c == '"' || c == '\\') && style == EscapeStyle::Shown) continue;
    std::size_t length = 0;
    const char32_t mark = mark_lead ? reordering_mark(text, i, length) : 0;
    if (mark_lead && mark == 0) continue;
    out.append(text.data() + plain, i - plain);
    if (mark != 0) {
      escape_code(mark);
      i += length - 1;
      plain = i + 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        if (debug) {
          out += "\\0";
        } else {
          escape_code(0);
        }
        break;
      case '\b':
      case '\f':
        if (debug) {
          escape_code(byte);
        } else {
          out += c == '\b' ? "\\b" : "\\f";
        }
        break;
      default:
        // U+0080 to U+009F are control characters too; in UTF-8 they are C2 80 to C2 9F.
        escape_code(c1 ? static_cast<unsigned char>(text[++i]) : byte);
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, EscapeStyle style) {
  StringOut sink{out};
  escape(sink, text, style);
}

char* write_json_string(char* out, std::string_view text) {
  RawOut sink{out};
  sink += '"';
  escape(sink, text, EscapeStyle::Json);
  sink += '"';
  return sink.at;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text, EscapeStyle::Json);
  out += '"';
}

std::string shown_text(std::string_view text, std::size_t max_characters) {
  std::string out;
  std::size_t characters = 0;
  while (!text.empty() && characters < max_characters) {
    // No character takes more than four bytes: look no further than could be shown.
    const std::size_t room = max_characters - characters;
    const std::string_view window = room < text.size() / 4 ? text.substr(0, 4 * room + 4) : text;
    const auto fault = find_utf8_error(window);
    // A sequence cut off by the window's end is looked at again from its start.
    const bool cut_by_window = fault && !fault->error_len && window.size() < text.size();
    const std::size_t valid = fault ? fault->valid_up_to : window.size();
    std::size_t end = 0;
    while (end < valid && characters < max_characters) {
      do ++end;
      while (end < valid && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
      ++characters;
    }
    append_escaped(out, text.substr(0, end), EscapeStyle::Shown);
    text.remove_prefix(end);
    if (end < valid || !fault || cut_by_window || characters == max_characters) continue;
    out += "\uFFFD";  // one replacement character for each bad sequence
    ++characters;
    text.remove_prefix(std::min<std::size_t>(fault->error_len.value_or(1), text.size()));
  }
  if (!text.empty()) out += "…";
  return out;
}

namespace {

/// "00" to "99".
constexpr auto digit_pairs = [] {
  std::array<char, 200> out{};
  for (std::size_t i = 0; i < 100; ++i) {
    out[2 * i] = static_cast<char>('0' + i / 10);
    out[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return out;
}();

/// The 8 digits of `block` < 10^8, leading zeros included: four pairs from short, independent
/// divisions, not one long chain of them.
void write_8_digits(std::uint32_t block, char* out) {
  const std::uint32_t high = block / 10000, low = block % 10000;
  std::memcpy(out, &digit_pairs[2 * (high / 100)], 2);
  std::memcpy(out + 2, &digit_pairs[2 * (high % 100)], 2);
  std::memcpy(out + 4, &digit_pairs[2 * (low / 100)], 2);
  std::memcpy(out + 6, &digit_pairs[2 * (low % 100)], 2);
}

/// Decimal digits of a significand, from its bit width with no chain of divisions.
int digit_count(std::uint64_t digits) {
  static constexpr auto powers = [] {
    std::array<std::uint64_t, 20> out{};
    out[0] = 1;
    for (std::size_t i = 1; i < out.size(); ++i) out[i] = out[i - 1] * 10;
    return out;
  }();
  // 1233 / 4096 is just over log10(2): the count is this guess or one less.
  const int guess = (std::bit_width(digits) * 1233 >> 12) + 1;
  return guess - (digits < powers[static_cast<std::size_t>(guess - 1)]);
}

/// A double's shortest digits laid out as to_chars lays them out when it writes them in full
/// (no exponent), for the values below 2^53 where that is shorter; the text's size, or 0 when
/// to_chars has to write it. `out` takes 24 bytes whatever the size.
int write_in_full(double value, char* out) {
  const auto decimal = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
  const int count = digit_count(decimal.significand);
  const int exponent = decimal.exponent;  // of the last digit
  const int point = count + exponent;     // digits before the decimal point
  const int scientific_exponent = point - 1;
  const int scientific_size = (count > 1 ? count + 1 : 1) + 2 +
                              (scientific_exponent <= -100 || scientific_exponent >= 100 ? 3 : 2);
  const int fixed_size = exponent >= 0 ? point : point > 0 ? count + 1 : 2 - exponent;
  if (fixed_size > scientific_size) return 0;
  // All 17 places of the significand, then the text built from copies of fixed sizes, which
  // compile to a few moves each: what they write past the text's end is never read.
  char places[48] = {};
  const std::uint64_t digits = decimal.significand;
  places[0] = static_cast<char>('0' + digits / 10000000000000000);
  const std::uint64_t rest = digits % 10000000000000000;
  write_8_digits(static_cast<std::uint32_t>(rest / 100000000), places + 1);
  write_8_digits(static_cast<std::uint32_t>(rest % 100000000), places + 9);
  const char* first = places + 17 - count;
  char text[48];
  if (exponent >= 0) {  // at most 16 digits and 15 zeros: a whole number below 2^53
    std::memcpy(text, first, 16);
    std::memset(text + count, '0', 16);
  } else if (point > 0) {  // at most 16 digits before the point, 16 after
    std::memcpy(text, first, 16);
    text[point] = '.';
    std::memcpy(text + point + 1, first + point, 16);
  } else {  // "0." and at most 3 zeros, as the exponent form is shorter past them
    std::memcpy(text, "0.000000", 8);
    std::memcpy(text + 2 - point, first, 17);
  }
  std::memcpy(out, text, 24);
  return fixed_size;
}

}  // namespace

char* write_shortest(double value, char* out) {
  if (!std::isfinite(value)) return std::to_chars(out, out + shortest_size_max, value).ptr;
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  // Small whole numbers (gravity well sizes, multipliers, grid-snapped points) never win the
  // exponent form, so their digits are all there is to it.
  if (value < 100000.0 && value == static_cast<double>(static_cast<std::uint32_t>(value))) {
    return std::to_chars(out, out + 8, static_cast<std::uint32_t>(value)).ptr;
  }
  // The shortest digits come from Dragonbox, several times quicker than to_chars's own. Past
  // 2^53 a whole number written in full may need more digits than the shortest, and the
  // exponent form is rare in a track: both are left to to_chars.
  constexpr double exact_whole_numbers = 9007199254740992.0;
  if (value < exact_whole_numbers) {
    if (const int size = write_in_full(value, out); size > 0) return out + size;
  }
  return std::to_chars(out, out + shortest_size_max - 1, value).ptr;
}

void append_shortest(std::string& out, double value) {
  char digits[shortest_size_max];
  out.append(digits, write_shortest(value, digits));
}

std::string shortest(double value) {
  std::string out;
  append_shortest(out, value);
  return out;
}

}  // namespace zandolo::format_core
