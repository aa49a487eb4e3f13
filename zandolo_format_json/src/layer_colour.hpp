#pragma once

// A layer's colour travels in front of its name: "#ff0080Ground" is the layer Ground in
// (255, 0, 128). The reader takes it off and the writer puts it back by this one rule.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zandolo/format_core/layer.hpp"

namespace zandolo::format_json::layer_colour {

/// "#" and three pieces of two bytes each.
inline constexpr std::size_t prefix_size = 7;

/// The colour at the front of a layer name: "#", then for red, green and blue either two hex
/// digits or "+" and one. The name proper is the rest, from byte `prefix_size` on.
[[nodiscard]] std::optional<format_core::Rgb> colour_prefix(std::string_view name);

/// The name as a file holds it: "#rrggbb" in lower-case hex, then the name.
[[nodiscard]] std::string with_colour_prefix(format_core::Rgb colour, std::string_view name);

}  // namespace zandolo::format_json::layer_colour
