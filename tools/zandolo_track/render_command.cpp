#include "render_command.hpp"

#include <iostream>

namespace zandolo::tool {

// Placeholder until the CPU renderer lands.
int run_render(std::span<const std::string_view>) {
  std::cerr << "zandolo-track: render is not built yet\n";
  return 1;
}

}  // namespace zandolo::tool
