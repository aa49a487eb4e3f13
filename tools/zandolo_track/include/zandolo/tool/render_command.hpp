#pragma once

#include <span>
#include <string_view>

namespace zandolo::tool {

/// `render FILE -o OUT.png [--size WxH] [--center X,Y] [--zoom Z] [--fit] [--hairlines] [--repeat
/// N]`
int run_render(std::span<const std::string_view> args);

}  // namespace zandolo::tool
