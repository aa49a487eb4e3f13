#pragma once

#include <span>
#include <string_view>

namespace zandolo::tool {

/// `convert IN OUT [--force] [--compact]`
int run_convert(std::span<const std::string_view> args);

}  // namespace zandolo::tool
