// trk-generate OUT.trk [LINES]: writes the benchmark track to a file, to look at or to time
// other readers on.
#include <charconv>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "track_generator.hpp"
#include "zandolo/track_io/write_file.hpp"

namespace {

constexpr std::string_view usage =
    "usage: trk-generate OUT.trk [LINES]\n"
    "  writes the benchmark track of LINES lines (default 1000000) to OUT.trk\n";

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv + 1, argc > 0 ? argc - 1 : 0);
  if (args.size() == 1 &&
      (std::string_view(args[0]) == "--help" || std::string_view(args[0]) == "-h")) {
    std::cout << usage;
    return 0;
  }
  std::size_t lines = 1'000'000;
  bool fine = (args.size() == 1 || args.size() == 2) && !std::string_view(args[0]).starts_with('-');
  if (fine && args.size() == 2) {
    const std::string_view text = args[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lines);
    fine = error == std::errc{} && end == text.data() + text.size();
  }
  if (!fine) {
    std::cerr << usage;
    return 2;
  }
  const auto track = zandolo::bench::generate_track(lines);
  const std::string out = args[0];
  if (const auto wrote = zandolo::track_io::write_file_atomically(out, track.bytes); !wrote) {
    std::cerr << "trk-generate: cannot write " << out << ": "
              << zandolo::track_io::description(wrote.error()) << '\n';
    return 1;
  }
  return 0;
}
