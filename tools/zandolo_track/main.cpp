// zandolo-track: check, inspect, convert and render track files from scripts.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <expected>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert_command.hpp"
#include "render_command.hpp"
#include "thumbnail_command.hpp"
#include "track_json.hpp"
#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/version.hpp"

namespace {

using zandolo::format_core::Track;
namespace canvas = zandolo::canvas;
namespace track_io = zandolo::track_io;

constexpr int exit_ok = 0, exit_failed = 1, exit_usage = 2;

/// Loads a file exactly as the studio's Open does; the error is the line the studio prints.
std::expected<track_io::LoadedTrack, std::string> load(std::string_view path) {
  auto loaded = track_io::load_track_file(std::string(path));
  if (!loaded) return std::unexpected(track_io::load_failure_line(loaded.error()));
  return std::move(*loaded);
}

int run_dump(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::cerr << "usage: zandolo-track dump FILE\n";
    return exit_usage;
  }
  const auto loaded = load(args[0]);
  if (!loaded) {
    std::cerr << loaded.error() << '\n';
    return exit_failed;
  }
  if (!zandolo::tool::write_track_json(loaded->track, stdout)) {
    std::cerr << "zandolo-track: could not write the output\n";
    return exit_failed;
  }
  return exit_ok;
}

std::string or_none(const std::optional<std::string>& text) { return text ? *text : "(none)"; }

std::string shortest(double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

void print_info(std::string_view path, const track_io::LoadedTrack& loaded) {
  const Track& track = loaded.track;
  const canvas::TrackSummary summary = canvas::summarize(track);
  using canvas::group_digits;
  std::cout << path << '\n'
            << "  title:        " << or_none(track.title) << '\n'
            << "  artist:       " << or_none(track.artist) << '\n'
            << "  grid version: " << zandolo::format_core::grid_version_text(track.grid_version)
            << '\n'
            << "  lines:        " << group_digits(summary.standard_lines) << " standard, "
            << group_digits(summary.acceleration_lines) << " acceleration, "
            << group_digits(summary.scenery_lines) << " scenery\n"
            << "  riders:       " << group_digits(track.riders.size()) << '\n'
            << "  layers:       " << group_digits(track.layers.size()) << " in "
            << group_digits(track.layer_folders.size()) << " folders\n";
  if (summary.bounds) {
    const canvas::Box& b = *summary.bounds;
    std::cout << "  bounds:       x " << shortest(b.min_x) << " to " << shortest(b.max_x) << ", y "
              << shortest(b.min_y) << " to " << shortest(b.max_y) << '\n';
  } else {
    std::cout << "  bounds:       (no lines)\n";
  }
  char took[32];
  std::snprintf(took, sizeof took, "%.3f s", loaded.seconds);
  std::cout << "  loaded in:    " << took << '\n';
}

int run_info(std::span<const std::string_view> args) {
  if (args.empty()) {
    std::cerr << "usage: zandolo-track info FILE...\n";
    return exit_usage;
  }
  int status = exit_ok;
  for (const std::string_view path : args) {
    const auto loaded = load(path);
    if (!loaded) {
      std::cout << std::flush;
      std::cerr << path << ": " << loaded.error() << '\n';
      status = exit_failed;
      continue;
    }
    print_info(path, *loaded);
  }
  return status;
}

using Run = int (*)(std::span<const std::string_view> args);
struct Subcommand {
  std::string_view name, synopsis, summary;
  Run run;
};
constexpr Subcommand subcommands[] = {
    {"dump", "dump FILE", "print the track as one JSON document", run_dump},
    {"info", "info FILE...", "summarise each track: texts, line counts, bounds, load time",
     run_info},
    {"convert", "convert IN OUT [--force] [--compact]",
     "write IN in the format of OUT's extension, .trk or .json; what it cannot hold goes to "
     "standard error",
     zandolo::tool::run_convert},
    {"render",
     "render FILE -o OUT.png [--size WxH] [--center X,Y] [--zoom Z] [--fit] [--hairlines] "
     "[--repeat N]",
     "draw the track to a PNG as the studio's canvas shows it (--hairlines: strokes thinner than\n"
     "      a pixel one pixel wide at full colour)",
     zandolo::tool::run_render},
    {"thumbnail", "thumbnail IN OUT.png SIZE",
     "draw the whole track in hairlines, SIZE pixels on its longer side (file-manager previews)",
     zandolo::tool::run_thumbnail},
};

void print_usage(std::ostream& out) {
  out << "usage: zandolo-track COMMAND ARGS...\n\n"
         "Loads .trk and .json track files exactly as Zandolo Studio opens them.\n\n"
         "commands:\n";
  for (const Subcommand& command : subcommands) {
    out << "  " << command.synopsis << "\n      " << command.summary << '\n';
  }
  out << "\noptions:\n  --help      show this help\n"
         "  --version   show the version\n"
         "\nExit status: 0 on success, 1 when a file failed, 2 on a usage error.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with an error the commands report, not a killed tool
  // that leaves a temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  for (const Subcommand& command : subcommands) {
    if (!args.empty() && args[0] == command.name) return command.run(std::span(args).subspan(1));
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "zandolo-track " << zandolo::version << '\n';
    return exit_ok;
  }
  const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help");
  print_usage(help ? std::cout : std::cerr);  // a missing or unknown command is a usage error
  return help ? exit_ok : exit_usage;
}
