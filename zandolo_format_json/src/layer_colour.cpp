/*
 * Reads a colour off the front of a layer name and puts one there, keeping no state. Reading also
 * takes the "+" form that writing never produces, so "#+a+0+0Ground" comes back as
 * "#0a0000Ground".
 */
#include "layer_colour.hpp"

#include <cstdint>

namespace zandolo::format_json::layer_colour {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that is_hex accepts. Digits sort below letters, and the 0x20 bit folds upper
// case into lower: 'F' becomes 'f' and gives 15.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

/// One channel: two hex digits, or "+" and one.
std::optional<std::uint8_t> piece(char a, char b) {
  if (a == '+' && is_hex(b)) return static_cast<std::uint8_t>(hex_value(b));
  if (is_hex(a) && is_hex(b)) return static_cast<std::uint8_t>(hex_value(a) * 16 + hex_value(b));
  return std::nullopt;
}

}  // namespace

std::optional<format_core::Rgb> colour_prefix(std::string_view name) {
  // The length is tested first, so name[0] to name[6] exist here and below.
  if (name.size() < prefix_size || name[0] != '#') return std::nullopt;
  const auto r = piece(name[1], name[2]);
  const auto g = piece(name[3], name[4]);
  const auto b = piece(name[5], name[6]);
  if (!r || !g || !b) return std::nullopt;
  return format_core::Rgb{*r, *g, *b};
}

std::string with_colour_prefix(format_core::Rgb colour, std::string_view name) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(prefix_size + name.size());
  out += '#';
  for (const std::uint8_t channel : {colour.r, colour.g, colour.b}) {
    out += hex[channel >> 4];
    out += hex[channel & 0xf];
  }
  out += name;
  return out;
}

}  // namespace zandolo::format_json::layer_colour
