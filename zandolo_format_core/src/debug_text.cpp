/*
 * Builds debug-style text for strings and UTF-8 faults, and finds the first place where bytes stop
 * being valid UTF-8. Both find_utf8_error overloads run the same scan, which gives the offset of
 * the bad sequence and its length, or no length when the input ends inside a sequence. shown_text
 * relies on that difference to tell a character cut off by its window from a bad one.
 */
#include "zandolo/format_core/debug_text.hpp"

#include <cstdint>
#include <cstring>

#include "zandolo/format_core/text_escape.hpp"

namespace zandolo::format_core {

std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_escaped(out, text, EscapeStyle::Debug);
  out += '"';
  return out;
}

std::string debug_form(const Utf8Error& error) {
  std::string out =
      "Utf8Error { valid_up_to: " + std::to_string(error.valid_up_to) + ", error_len: ";
  out += error.error_len ? "Some(" + std::to_string(*error.error_len) + ")" : std::string("None");
  return out + " }";
}

std::optional<Utf8Error> find_utf8_error(std::span<const std::byte> bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Track files are mostly ASCII: skip it eight bytes at a time.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      // A high bit marks a non-ASCII byte among the eight; the code below then steps to it byte by
      // byte.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // 0x80 to 0xC1 and 0xF5 to 0xFF can never start a sequence.
      return Utf8Error{i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k >= size) return Utf8Error{i, std::nullopt};
      const unsigned char next = data[i + k];
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      // `k` counts the good bytes, lead included: E2 82 41 gives length 2, which leaves the 41
      // outside the fault.
      if (next < lo || next > hi) return Utf8Error{i, k};
    }
    i += need + 1;
  }
  return std::nullopt;
}

std::optional<Utf8Error> find_utf8_error(std::string_view text) {
  return find_utf8_error(std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace zandolo::format_core
