// zandolo-track: check, inspect, convert and render track files from scripts.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <expected>
#include <iostream>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert_command.hpp"
#include "render_command.hpp"
#include "shown.hpp"
#include "thumbnail_command.hpp"
#include "track_json.hpp"
#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/debug_text.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/write_file.hpp"
#include "zandolo/version.hpp"

namespace {

using zandolo::format_core::Track;
namespace canvas = zandolo::canvas;
namespace track_io = zandolo::track_io;

constexpr int exit_ok = 0, exit_failed = 1, exit_usage = 2;

void report_output_failure(track_io::IoErrorKind kind) {
  std::cerr << "zandolo-track: cannot write standard output: " << track_io::description(kind)
            << '\n';
}

/// Writes to standard output, every byte checked: a script must learn that a full disk swallowed
/// the result. On failure the one line goes to standard error and the command stops.
bool print(std::string_view text) {
  const auto wrote =
      track_io::write_all(STDOUT_FILENO, std::as_bytes(std::span(text.data(), text.size())));
  if (!wrote) report_output_failure(wrote.error());
  return wrote.has_value();
}

using zandolo::tool::bounded_line;
using zandolo::tool::line_shown_most;
using zandolo::tool::printable;

std::expected<track_io::LoadedTrack, std::string> load(std::string_view path) {
  auto loaded = track_io::load_track_file(std::string(path));
  if (!loaded) return std::unexpected(bounded_line(track_io::load_failure_line(loaded.error())));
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
  errno = 0;
  if (!zandolo::tool::write_track_json(loaded->track, stdout)) {
    // The failed write or flush left its reason in errno.
    report_output_failure(errno != 0 ? track_io::io_error_kind_from_errno(errno)
                                     : track_io::IoErrorKind::Other);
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

std::string info_text(std::string_view path, const track_io::LoadedTrack& loaded) {
  const Track& track = loaded.track;
  const canvas::TrackSummary summary = canvas::summarize(track);
  using canvas::group_digits;
  std::string text = printable(path, line_shown_most) + '\n';
  text += "  title:        " + printable(or_none(track.title)) + '\n';
  text += "  artist:       " + printable(or_none(track.artist)) + '\n';
  text += "  grid version: ";
  text += zandolo::format_core::grid_version_text(track.grid_version);
  text += "\n  lines:        " + group_digits(summary.standard_lines) + " standard, " +
          group_digits(summary.acceleration_lines) + " acceleration, " +
          group_digits(summary.scenery_lines) + " scenery\n";
  text += "  riders:       " + group_digits(track.riders.size()) + '\n';
  text += "  layers:       " + group_digits(track.layers.size()) + " in " +
          group_digits(track.layer_folders.size()) + " folders\n";
  if (summary.bounds) {
    const canvas::Box& b = *summary.bounds;
    text += "  bounds:       x " + shortest(b.min_x) + " to " + shortest(b.max_x) + ", y " +
            shortest(b.min_y) + " to " + shortest(b.max_y) + '\n';
  } else {
    text += "  bounds:       (no lines)\n";
  }
  char took[32];
  std::snprintf(took, sizeof took, "%.3f s", loaded.seconds);
  text += "  loaded in:    ";
  text += took;
  text += '\n';
  return text;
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
      std::cerr << printable(path, line_shown_most) << ": " << loaded.error() << '\n';
      status = exit_failed;
      continue;
    }
    if (!print(info_text(path, *loaded))) return exit_failed;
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

std::string usage_text() {
  std::string text =
      "usage: zandolo-track COMMAND ARGS...\n\n"
      "Loads .trk and .json track files exactly as Zandolo Studio opens them.\n\n"
      "commands:\n";
  for (const Subcommand& command : subcommands) {
    text += "  ";
    text += command.synopsis;
    text += "\n      ";
    text += command.summary;
    text += '\n';
  }
  return text +
         "\noptions:\n  --help      show this help\n"
         "  --version   show the version\n"
         "\nExit status: 0 on success, 1 when a file failed, 2 on a usage error.\n";
}

int run(const std::vector<std::string_view>& args) {
  for (const Subcommand& command : subcommands) {
    if (!args.empty() && args[0] == command.name) return command.run(std::span(args).subspan(1));
  }
  if (args.size() == 1 && args[0] == "--version") {
    return print("zandolo-track " + std::string(zandolo::version) + '\n') ? exit_ok : exit_failed;
  }
  const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help");
  if (!help) {
    std::cerr << usage_text();  // a missing or unknown command is a usage error
    return exit_usage;
  }
  return print(usage_text()) ? exit_ok : exit_failed;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with an error the commands report, not a killed tool
  // that leaves a temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = exit_failed;
  try {
    status = run(std::vector<std::string_view>(argv + std::min(argc, 1), argv + argc));
  } catch (const std::bad_alloc&) {
    // Loading catches its own; this is what is left: summing up, formatting, painting.
    std::cerr << "zandolo-track: out of memory\n";
    return exit_failed;
  } catch (const std::length_error&) {
    std::cerr << "zandolo-track: out of memory\n";
    return exit_failed;
  } catch (const std::exception& error) {
    std::cerr << "zandolo-track: " << error.what() << '\n';
    return exit_failed;
  }
  // What stdio still holds goes out now, and a failure to close is a failed write too; a
  // standard output closed from the start (`>&-`) is fine for a command that printed nothing.
  if (std::fclose(stdout) != 0 && errno != EBADF && status == exit_ok) {
    report_output_failure(track_io::io_error_kind_from_errno(errno));
    return exit_failed;
  }
  return status;
}
