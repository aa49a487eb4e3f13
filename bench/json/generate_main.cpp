// json-generate DIR [LINES]: writes DIR/lines.json and DIR/lines_array.json.
#include <charconv>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "track_generator.hpp"
#include "zandolo/track_io/write_file.hpp"

namespace {

constexpr std::string_view usage =
    "usage: json-generate DIR [LINES]\n"
    "  writes the benchmark track of LINES lines (default 1000000) to DIR/lines.json, and in\n"
    "  the compact form to DIR/lines_array.json\n";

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
  const std::string dir = args[0];
  using zandolo::bench::LineForm;
  for (const auto& [name, form] : {std::pair{"/lines.json", LineForm::Objects},
                                   std::pair{"/lines_array.json", LineForm::Compact}}) {
    const std::string text = zandolo::bench::generate_track(lines, form);
    const std::string out = dir + name;
    const auto wrote = zandolo::track_io::write_file_atomically(
        out, std::as_bytes(std::span(text.data(), text.size())));
    if (!wrote) {
      std::cerr << "json-generate: cannot write " << out << ": "
                << zandolo::track_io::description(wrote.error()) << '\n';
      return 1;
    }
  }
  return 0;
}
