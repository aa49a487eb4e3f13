#include <iostream>

#include "render_command.hpp"

// Placeholder until the tool lands.
int main() {
  std::cerr << "usage: zandolo-track render FILE -o OUT.png\n";
  return 2;
}
