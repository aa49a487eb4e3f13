/*
 * Converts one track file to another format, with the target format picked by OUT's ending alone.
 * Arguments, the chosen format and the state of OUT are checked before the input is loaded, so a
 * wrong call or an unwanted overwrite ends the run before the track is read. The loaded track then
 * goes straight to the save, and what the save reports as lost is printed under the input's name.
 */
#include "zandolo/tool/convert_command.hpp"

#include "zandolo/tool/commands.hpp"

#include "zandolo/tool/shown.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/save.hpp"

namespace zandolo::tool {
namespace {

namespace fs = std::filesystem;
namespace track_io = zandolo::track_io;

int convert_usage(std::string_view why) { return usage_error("convert", why); }

/// Whether both names lead to one file, links and `..` included.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  // Reached when `equivalent` says no or fails, as it does for missing files. weakly_canonical
  // accepts a name whose last parts do not exist, which OUT may well be.
  const fs::path left = fs::weakly_canonical(a, error);
  if (error) return false;
  const fs::path right = fs::weakly_canonical(b, error);
  return !error && left == right;
}

}  // namespace

int run_convert(std::span<const std::string_view> args) {
  std::vector<std::string> paths;
  bool force = false, compact = false;
  const Words given = split_at_double_dash(args);
  for (std::size_t i = 0; i < given.words.size(); ++i) {
    const std::string_view arg = given.words[i];
    if (i >= given.options_end) {
      paths.emplace_back(arg);  // after --, a name that starts with - is still a name
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--compact") {
      compact = true;
    } else if (arg.starts_with("--")) {
      return convert_usage("unknown option " + printable(arg));
    } else {
      // A single dash marks no option here: `-a.trk` lands among the paths, while `--a.trk` is
      // refused unless it follows `--`.
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return convert_usage("needs IN and OUT");
  const std::string& in = paths[0];
  const std::string& out = paths[1];
  const auto format = track_io::format_for_path(out);
  if (!format)
    return convert_usage("OUT must end in .trk or .json, which picks the format written");
  if (compact && *format != track_io::TrackFormat::Json) {
    return convert_usage("--compact is for a .json OUT");
  }
  // Printed names are a track's own words too: no escape sequence reaches the terminal.
  const std::string in_name = printable(in, line_shown_most);
  const std::string out_name = printable(out, line_shown_most);
  // Comes before the overwrite check and ignores --force, so forcing does not allow a track to be
  // converted onto itself.
  if (same_file(in, out)) {
    std::cerr << "zandolo-track: " << out_name << " is the input itself; nothing written\n";
    return exit_failed;
  }
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link at OUT counts as existing.
  if (!force && fs::symlink_status(out, error).type() != fs::file_type::not_found && !error) {
    std::cerr << "zandolo-track: " << out_name << " exists; --force replaces it\n";
    return exit_failed;
  }

  auto loaded = track_io::load_track_file(in);
  if (!loaded) {
    std::cerr << in_name << ": " << bounded_line(track_io::load_failure_line(loaded.error()))
              << '\n';
    return exit_failed;
  }
  const auto saved = track_io::save_track_file(out, loaded->track, *format,
                                               {.compact_lines = compact, .replace = force});
  if (!saved) {
    std::cerr << "zandolo-track: cannot write " << out_name << ": "
              << bounded_line(track_io::save_failure_text(saved.error())) << '\n';
    return exit_failed;
  }
  for (const std::string& loss : *saved) std::cerr << in_name << ": " << bounded_line(loss) << '\n';
  // If stderr went bad, the losses may not have been shown, so the run fails even though OUT was
  // saved.
  return std::cerr ? exit_ok : exit_failed;
}

}  // namespace zandolo::tool
