// json-generate DIR [LINES]: writes DIR/lines.json and DIR/lines_array.json.
#include <utility>

#include "../generator_main.hpp"
#include "track_generator.hpp"

// Hands the command line to generator_main with a callback that builds the same track in both line
// forms and writes each to its own file, stopping at the first write that fails.
int main(int argc, char** argv) {
  using zandolo::bench::LineForm;
  return zandolo::bench::generator_main(
      argc, argv, "json-generate",
      "usage: json-generate DIR [LINES]\n"
      "  writes the benchmark track of LINES lines (default 1000000) to DIR/lines.json, and in\n"
      "  the compact form to DIR/lines_array.json\n",
      [](const std::string& dir, std::size_t lines,
         std::string& failed_path) -> std::expected<void, zandolo::track_io::IoErrorKind> {
        for (const auto& [name, form] : {std::pair{"/lines.json", LineForm::Objects},
                                         std::pair{"/lines_array.json", LineForm::Compact}}) {
          const std::string text = zandolo::bench::generate_track(lines, form);
          // Set before the write, so on failure it names the file concerned; lines.json is already
          // written when lines_array.json fails.
          failed_path = dir + name;
          const auto wrote = zandolo::track_io::write_file_atomically(
              failed_path, std::as_bytes(std::span(text.data(), text.size())));
          if (!wrote) return wrote;
        }
        return {};
      });
}
