#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandolo/format_core/track.hpp"

namespace zandolo::tool {

/// `thumbnail IN OUT.png SIZE`: the whole track, fitted, in hairlines on white, SIZE pixels on
/// its longer side. A file manager's thumbnailer runs it, so it needs no display, and a track
/// that fails to load writes nothing at all.
int run_thumbnail(std::span<const std::string_view> args);

/// The thumbnail of `track` as the bytes of a PNG file, painted by `threads` threads; the PNG
/// library's message when it cannot encode the picture.
[[nodiscard]] std::expected<std::vector<std::byte>, std::string> thumbnail_png(
    const format_core::Track& track, int size, int threads);

}  // namespace zandolo::tool
