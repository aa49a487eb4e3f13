/*
 * Picks a command by the first word on the command line and runs it with the words that follow.
 * One static table drives the lookup, the help and the usage lines; info and dump are carried out
 * here, while render, convert and thumbnail are entered through their own headers. Both commands
 * here split off a "--", load each track, and send results to standard output and complaints to
 * standard error. Dump goes through stdio's buffer, but print writes straight to the descriptor,
 * so mixing the two in one command needs a flush in between.
 */
#include "zandolo/tool/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <expected>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/debug_text.hpp"
#include "zandolo/tool/convert_command.hpp"
#include "zandolo/tool/render_command.hpp"
#include "zandolo/tool/shown.hpp"
#include "zandolo/tool/thumbnail_command.hpp"
#include "zandolo/tool/track_json.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/write_file.hpp"
#include "zandolo/version.hpp"

namespace zandolo::tool {

namespace {

using zandolo::format_core::Track;
namespace canvas = zandolo::canvas;
namespace track_io = zandolo::track_io;

// Shared by dump and print, so a failed output reads the same whichever way the bytes went.
void report_output_failure(track_io::IoErrorKind kind) {
  std::cerr << "zandolo-track: cannot write standard output: " << track_io::description(kind)
            << '\n';
}

using zandolo::tool::bounded_line;
using zandolo::tool::line_shown_most;
using zandolo::tool::printable;

// Turns a failed load into one line cut to a bounded length, which the caller prints with or
// without the path in front. The track is moved out, because returning it as a plain lvalue would
// copy every line of a big file.
std::expected<track_io::LoadedTrack, std::string> load(std::string_view path) {
  auto loaded = track_io::load_track_file(std::string(path));
  if (!loaded) return std::unexpected(bounded_line(track_io::load_failure_line(loaded.error())));
  return std::move(*loaded);
}

// Takes exactly one operand once "--" is gone. No word is treated as an option: "dump --x" tries
// to load a file called --x.
int run_dump(std::span<const std::string_view> args) {
  const Words given = split_at_double_dash(args);
  if (given.words.size() != 1) return usage_error("dump");
  const auto loaded = load(given.words[0]);
  if (!loaded) {
    std::cerr << loaded.error() << '\n';
    return exit_failed;
  }
  // Loading may have left an old errno behind; cleared here, a nonzero value after the failure
  // belongs to the output.
  errno = 0;
  if (!zandolo::tool::write_track_json(loaded->track, stdout)) {
    // The failed write or flush left its reason in errno.
    report_output_failure(errno != 0 ? track_io::io_error_kind_from_errno(errno)
                                     : track_io::IoErrorKind::Other);
    return exit_failed;
  }
  return exit_ok;
}

// Only a missing text reads "(none)"; one that is present but empty is returned empty.
std::string or_none(const std::optional<std::string>& text) { return text ? *text : "(none)"; }

std::string shortest(double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Builds the whole summary before anything is printed. The path, title and artist come from
// outside and pass through printable; the path gets the larger limit, 1000 bytes instead of 200,
// since it tells the user which file is meant.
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
  // Bounds are optional because a track without lines has no box to give.
  if (summary.bounds) {
    const canvas::Box& b = *summary.bounds;
    text += "  bounds:       x " + shortest(b.min_x) + " to " + shortest(b.max_x) + ", y " +
            shortest(b.min_y) + " to " + shortest(b.max_y) + '\n';
  } else {
    text += "  bounds:       (no lines)\n";
  }
  // snprintf cuts off what does not fit, so the buffer cannot overflow; 0.1234 seconds shows as
  // "0.123 s".
  char took[32];
  std::snprintf(took, sizeof took, "%.3f s", loaded.seconds);
  text += "  loaded in:    ";
  text += took;
  text += '\n';
  return text;
}

// A file that fails to load does not stop the others, but the status stays failed: good, missing,
// good prints two summaries and returns 1.
int run_info(std::span<const std::string_view> args) {
  const Words given = split_at_double_dash(args);
  if (given.words.empty()) return usage_error("info");
  int status = exit_ok;
  for (const std::string_view path : given.words) {
    const auto loaded = load(path);
    if (!loaded) {
      std::cerr << printable(path, line_shown_most) << ": " << loaded.error() << '\n';
      status = exit_failed;
      continue;
    }
    // Unlike a bad file, a failed output ends the loop, since later summaries would go to the same
    // place. print has already reported it.
    if (!print(info_text(path, *loaded))) return exit_failed;
  }
  return status;
}

// Command holds spans, which own nothing, so these lists are named arrays that live as long as the
// program. One entry also serves info, whose single operand repeats.
constexpr WordKind track_file[] = {WordKind::Track};
constexpr WordKind convert_files[] = {WordKind::Track, WordKind::Track};
constexpr WordKind thumbnail_words[] = {WordKind::Track, WordKind::Png, WordKind::Number};

// An empty value marks a flag. Its WordKind::Number then says nothing and is there only to reach
// the help field by position.
constexpr Option convert_options[] = {
    {"--force", {}, WordKind::Number, "replace OUT if it exists"},
    {"--compact",
     {},
     WordKind::Number,
     "write solid lines of a .json OUT in the compact array form"},
};
// usage_text leaves out entries without help, so only --hairlines gets a line of its own under the
// render synopsis. The line break inside its help carries its own indent.
constexpr Option render_options[] = {
    {"-o", "OUT.png", WordKind::Png, {}},
    {"--size", "WxH", WordKind::Number, {}},
    {"--center", "X,Y", WordKind::Number, {}},
    {"--zoom", "Z", WordKind::Number, {}},
    {"--fit", {}, WordKind::Number, {}},
    {"--hairlines",
     {},
     WordKind::Number,
     "draw strokes thinner than a pixel one pixel wide at full colour, as the studio's View >\n"
     "    Hairlines does"},
    {"--repeat", "N", WordKind::Number, {}},
};

// The one list of commands: --help, each usage line, the man page's synopsis and the bash
// completion follow it (a test holds the last two to it).
constexpr Command command_table[] = {
    {"info",
     "FILE...",
     "summarise each track: texts, line counts, bounds, load time",
     {},
     track_file,
     run_info},
    {"dump", "FILE", "print the track as one JSON document", {}, track_file, run_dump},
    {"render",
     "FILE -o OUT.png [--size WxH] [--center X,Y] [--zoom Z] [--fit] [--hairlines] [--repeat N]",
     "draw the track to a PNG as the studio's canvas shows it", render_options, track_file,
     run_render},
    {"convert", "IN OUT [--force] [--compact]",
     "write IN in the format of OUT's extension, .trk or .json; what it cannot hold goes to "
     "standard error",
     convert_options, convert_files, run_convert},
    {"thumbnail",
     "IN OUT.png SIZE",
     "draw the whole track in hairlines, SIZE pixels on its longer side (file-manager previews)",
     {},
     thumbnail_words,
     run_thumbnail},
};

// Matches the whole name, case included. The pointer leads into the static table and stays valid;
// null means no such command, and callers must check for it.
const Command* find_command(std::string_view name) {
  for (const Command& command : command_table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

/// Writes to standard output, every byte checked: a script must learn that a full disk swallowed
/// the result. On failure the one line goes to standard error and the command stops.
bool print(std::string_view text) {
  // write_all bypasses stdio, so the failure is known here and not at a later flush.
  const auto wrote =
      track_io::write_all(STDOUT_FILENO, std::as_bytes(std::span(text.data(), text.size())));
  if (!wrote) report_output_failure(wrote.error());
  return wrote.has_value();
}

std::span<const Command> commands() { return command_table; }

std::string usage_text(std::string_view name) {
  const Command* command = find_command(name);
  // A name missing from the table gets the full help instead of a usage line.
  if (command == nullptr) return help_text();
  std::string text = "usage: zandolo-track ";
  text.append(command->name).append(" ").append(command->synopsis).append("\n");
  for (const Option& option : command->options) {
    if (option.help.empty()) continue;
    text.append("  ").append(option.name).append("  ").append(option.help).append("\n");
  }
  return text;
}

int usage_error(std::string_view name, std::string_view why) {
  if (!why.empty()) std::cerr << "zandolo-track " << name << ": " << why << '\n';
  std::cerr << usage_text(name);
  return exit_usage;
}

// Without a "--", options_end is the full word count, so any word may be an option. The words
// still point at the caller's text, which must outlive the result.
Words split_at_double_dash(std::span<const std::string_view> args) {
  Words split{{args.begin(), args.end()}, args.size()};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      // Removing the "--" moves the next word into its place, so i is now the index of the first
      // pure operand: a -- -b -- becomes a -b -- with options_end 1.
      split.words.erase(split.words.begin() + std::ptrdiff_t(i));
      split.options_end = i;
      // Only the first "--" is a separator; a later one is kept as a file name.
      break;
    }
  }
  return split;
}

// The exit statuses are spelled out in the text below and have to follow exit_ok, exit_failed and
// exit_usage if those change.
std::string help_text() {
  std::string text =
      "usage: zandolo-track COMMAND ARGS...\n\n"
      "Loads .trk and .json track files exactly as Zandolo Studio opens them.\n\n"
      "commands:\n";
  for (const Command& command : command_table) {
    text.append("  ").append(command.name).append(" ").append(command.synopsis);
    text.append("\n      ").append(command.summary).append("\n");
  }
  return text +
         "\noptions:\n  --help      show this help\n"
         "  --version   show the version\n"
         "\nAn argument -- ends a command's options: every word after it is a file name.\n"
         "Exit status: 0 on success, 1 when a file failed, 2 on a usage error.\n";
}

// Commands are looked up before the options, and each receives its words without its own name.
int run(std::span<const std::string_view> args) {
  if (!args.empty()) {
    if (const Command* command = find_command(args[0])) return command->run(args.subspan(1));
  }
  // --version counts only when it stands alone; with a word after it, it falls through to the
  // usage error. The help words below allow extra words.
  if (args.size() == 1 && args[0] == "--version") {
    return print("zandolo-track " + std::string(zandolo::version) + '\n') ? exit_ok : exit_failed;
  }
  const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help");
  if (!help) {
    std::cerr << help_text();  // a missing or unknown command is a usage error
    return exit_usage;
  }
  return print(help_text()) ? exit_ok : exit_failed;
}

}  // namespace zandolo::tool
