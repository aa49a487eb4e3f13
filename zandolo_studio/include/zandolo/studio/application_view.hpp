#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/track_io/load.hpp"

namespace zandolo::studio {

/// The last component of a path: "track.trk" for "/home/a/track.trk".
[[nodiscard]] std::string_view file_name(std::string_view path);

/// A coordinate or offset with no trailing zeros, two decimals below 100, one below 1,000 and
/// none from there: "-12.5", "3", "0.33", "216.5", "1689";
/// from a billion on in scientific notation: "1.250e+12".
[[nodiscard]] std::string decimal(double value);

/// The status bar after a load: "track.trk — 1,234,567 lines, loaded in 0.21 s".
[[nodiscard]] std::string load_status(std::string_view file_name, std::uint64_t lines,
                                      double seconds);

/// A text from a track or a file name made safe to lay out on one line, as the tool shows it
/// too: `format_core::shown_text` (U+FFFD for bad bytes, `\n` and `\u{202e}` for what would
/// break the line or show it reversed, cut with "…" past `max_characters`).
[[nodiscard]] std::string visible_text(std::string_view text, std::size_t max_characters);

/// Inspector values and status lines are cut here; the widgets elide them further to fit.
inline constexpr std::size_t shown_characters = 240;
/// A tooltip holds the full value up to here; a longer one is cut too.
inline constexpr std::size_t tooltip_characters = 2000;
/// A tooltip shows at most this many lines.
inline constexpr std::size_t tooltip_lines = 40;

/// A text from a track as its tooltip shows it: line by line (a line break stays a break, each
/// line shown as `visible_text` shows it), cut in the middle with "…" past `max_characters`
/// characters or `tooltip_lines` lines, so the tooltip still ends where the text ends.
[[nodiscard]] std::string tooltip_text(std::string_view text, std::size_t max_characters);

/// The zoom label: "Zoom 31%", "Zoom 1,600%", "Zoom 0.095%": two significant digits below 10 %,
/// whole percents above, never in scientific notation.
[[nodiscard]] std::string zoom_text(double zoom);

/// The status line while `path` loads: "Loading hill.trk…".
[[nodiscard]] std::string loading_status(std::string_view path);

/// Why a load failed, in plain words to follow the file's name: "ends too early: the file is
/// cut short or is not a track", "is not valid JSON (line 3, column 7)", "was not found".
[[nodiscard]] std::string failure_words(const track_io::LoadFailure& failure);

/// The status line for a failed load: the file's name, then why in plain words
/// ("example.trk ends too early: ..."); standard output keeps the exact line.
[[nodiscard]] std::string failure_status(std::string_view path,
                                         const track_io::LoadFailure& failure);

/// Whether the loader takes a file of this name: its extension is exactly "trk" or "json".
[[nodiscard]] bool is_track_name(std::string_view name);

/// Help ▸ About: the name and version, and what the studio is for.
[[nodiscard]] std::string about_text(std::string_view version);

/// "Zandolo Studio", with the loaded file's name in front once there is one.
[[nodiscard]] std::string window_title(std::string_view track_path);

/// What the timeline strip shows under its title.
[[nodiscard]] std::string timeline_text(const format_core::Track& track);

/// One line of the inspector: a label and its value, a section heading, or a layer with its colour.
struct InspectorRow {
  std::string label;
  std::string value;
  bool heading = false;
  std::optional<format_core::Rgb> swatch;
  bool nested = false;  ///< a detail of the row above it: a rider's start, a layer's folder
  std::string tooltip;  ///< the whole value where `value` had to be cut, else empty
  bool operator==(const InspectorRow&) const = default;
};

/// The inspector lists this many riders, layers and folders, then counts the rest on one row.
inline constexpr std::size_t listed_entries = 100;

/// Nothing in the document: no lines (as `lines` counts them), riders, layers or texts.
[[nodiscard]] bool empty_document(const format_core::Track& track,
                                  const canvas::TrackSummary& lines);

/// The document's facts, read-only, in the order the inspector shows them: the texts, riders,
/// layers and folders of `track`, its lines as `lines` counts them. An edited document's lines
/// are not its track's lists: its counts come from the edits.
[[nodiscard]] std::vector<InspectorRow> inspector_rows(const format_core::Track& track,
                                                       const canvas::TrackSummary& lines);
/// The facts of a track as read, its lines summed up from its lists.
[[nodiscard]] std::vector<InspectorRow> inspector_rows(const format_core::Track& track);

}  // namespace zandolo::studio
