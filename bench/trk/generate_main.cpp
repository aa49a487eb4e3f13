// trk-generate OUT.trk [LINES]: writes the benchmark track to a file, to look at or to time
// other readers on.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>

#include "track_generator.hpp"

int main(int argc, char** argv) {
  std::size_t lines = 1'000'000;
  if (argc == 3) {
    const std::string_view text = argv[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lines);
    if (error != std::errc{} || end != text.data() + text.size()) argc = 0;
  }
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: trk-generate OUT.trk [LINES]\n";
    return 2;
  }
  const auto track = zandolo::bench::generate_track(lines);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(track.bytes.data()),
            static_cast<std::streamsize>(track.bytes.size()));
  if (!out) {
    std::cerr << "trk-generate: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
