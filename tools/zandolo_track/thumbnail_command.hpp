#pragma once

#include <span>
#include <string_view>

namespace zandolo::tool {

/// `thumbnail IN OUT.png SIZE`: the whole track, fitted, in hairlines on white, SIZE pixels on
/// its longer side. A file manager's thumbnailer runs it, so it needs no display, and a track
/// that fails to load writes nothing at all.
int run_thumbnail(std::span<const std::string_view> args);

}  // namespace zandolo::tool
