#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "zandolo/canvas/rasteriser.hpp"

namespace zandolo::canvas {

/// The picture as the bytes of an 8-bit RGB PNG file; the PNG library's message on failure.
[[nodiscard]] std::expected<std::vector<std::byte>, std::string> encode_png(
    const PixelBuffer& picture);

}  // namespace zandolo::canvas
