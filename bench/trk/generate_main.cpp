// trk-generate OUT.trk [LINES]: writes the benchmark track to a file, to look at or to time
// other readers on.
#include "../generator_main.hpp"
#include "track_generator.hpp"

int main(int argc, char** argv) {
  return zandolo::bench::generator_main(
      argc, argv, "trk-generate",
      "usage: trk-generate OUT.trk [LINES]\n"
      "  writes the benchmark track of LINES lines (default 1000000) to OUT.trk\n",
      [](const std::string& out, std::size_t lines, std::string& failed_path) {
        failed_path = out;
        return zandolo::track_io::write_file_atomically(
            out, zandolo::bench::generate_track(lines).bytes);
      });
}
