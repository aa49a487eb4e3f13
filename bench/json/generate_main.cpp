// json-generate DIR [LINES]: writes DIR/lines.json and DIR/lines_array.json.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "track_generator.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: json-generate DIR [LINES]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::size_t lines = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
  using zandolo::bench::LineForm;
  std::ofstream(dir + "/lines.json", std::ios::binary)
      << zandolo::bench::generate_track(lines, LineForm::Objects);
  std::ofstream(dir + "/lines_array.json", std::ios::binary)
      << zandolo::bench::generate_track(lines, LineForm::Compact);
  return 0;
}
