/*
 * Turns tracks, load failures, zoom levels and paths into the words the studio shows. A failure
 * goes through failure_status, which puts the file's name before the phrase failure_words picks
 * from the I/O, .trk or JSON wording. A loaded track goes through inspector_rows, which lists its
 * settings, line counts, riders, layers and folders in display order, taking line counts and
 * bounds from a TrackSummary of the same track. Texts held by the track are cut and escaped by
 * visible_text for the row and by tooltip_text for the fuller tooltip. No state is kept between
 * calls.
 */
#include "zandolo/studio/application_view.hpp"

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/text_escape.hpp"
#include "zandolo/studio/api.hpp"
#include "zandolo/studio/overloaded.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <variant>

namespace zandolo::studio {

namespace {

using canvas::group_digits;
using format_core::Track;

// Stands for a value the track does not hold, so a missing number never reads as zero.
constexpr std::string_view absent = "—";

std::string fixed(double value, int decimals) {
  char buffer[64];
  // to_chars ignores the locale, so the decimal separator is a point everywhere. It writes no
  // terminating null, which is why the string is built from the end pointer.
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // Reached when the digits do not fit in 64 characters. decimal() avoids this by switching to
  // scientific notation from 1e9 on.
  if (error != std::errc{}) return "out of range";
  return std::string(buffer, end);
}

std::string point(double x, double y) {
  // Appending, not "(" + ...: g++ 12 warns falsely (-Wrestrict) on a literal plus a temporary.
  std::string text(1, '(');
  text.append(decimal(x)).append(", ").append(decimal(y)).push_back(')');
  return text;
}

std::string optional_text(const std::optional<std::string>& text) {
  // Only a missing text becomes the dash. One that is present but empty still goes through
  // visible_text.
  return text ? visible_text(*text, shown_characters) : std::string(absent);
}

/// What the tooltip of a value holds: more of it, or its lines, or nothing when the value
/// shows whole on its one line.
std::string tooltip_for(const std::optional<std::string>& text) {
  if (!text) return {};
  std::string shown = visible_text(*text, shown_characters);
  std::string more = tooltip_text(*text, tooltip_characters);
  // An empty result means no tooltip is needed. Comparing the two finished strings covers both
  // reasons for one: a text cut short in the row and a text with line breaks.
  return more == shown ? std::string() : more;
}

// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx. Both
// scans below use it to avoid cutting inside a character.
bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// Bytes of the first `characters` characters, the whole text when it has fewer. A character
/// takes at most four bytes, so no more is read than could be kept.
std::size_t head_bytes(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < characters; ++seen) {
    ++at;
    // The cap of three also bounds malformed input: a longer run of continuation bytes is split
    // into several characters. For "éa" (C3 A9 61) and one character, the loop takes C3 and A9 and
    // the result is 2.
    for (int k = 0; k < 3 && at < text.size() && continues(text[at]); ++k) ++at;
  }
  return at;
}

/// Where the last `characters` characters start.
std::size_t tail_start(std::string_view text, std::size_t characters) {
  std::size_t at = text.size();
  for (std::size_t seen = 0; at > 0 && seen < characters; ++seen) {
    --at;
    // Walks back from the last byte of a character to its first. For "aé" (61 C3 A9) and one
    // character, it steps from A9 to C3 and the result is 1. The test on `at` keeps malformed text
    // from running past the start.
    for (int k = 0; k < 3 && at > 0 && continues(text[at]); ++k) --at;
  }
  return at;
}

/// Each line shown safe, the breaks kept; a Windows line end is one break.
void append_lines(std::vector<std::string>& lines, std::string_view text) {
  while (true) {
    const std::size_t end = text.find('\n');
    // With no break left, `end` is npos and substr takes the whole remainder, which becomes the
    // last line.
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // At least one line is pushed even for an empty text, and "a\n" gives "a" and an empty line.
    // tooltip_text relies on this when it calls front() and back().
    lines.push_back(format_core::shown_text(line));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

/// Whether a rider gets back on its sled, in words; how a JSON file said yes in brackets.
std::string remount_text(format_core::RemountMode mode) {
  switch (mode) {
    case format_core::RemountMode::Off:
      return "no";
    case format_core::RemountMode::BoolFlag:
      return "yes (true)";
    case format_core::RemountMode::NumberFlag:
      return "yes (number)";
    case format_core::RemountMode::Enabled:
      return "yes";
  }
  // Only a value outside the listed modes gets here. Leaving out a default case lets the compiler
  // warn when a new mode has no words.
  return "yes";
}

std::string visibility(std::optional<bool> visible) {
  if (!visible) return "not set";
  return *visible ? "visible" : "hidden";
}

}  // namespace

std::string visible_text(std::string_view text, std::size_t max_characters) {
  // Escaping and cutting both happen in shown_text; max_characters is the limit it is given.
  return format_core::shown_text(text, max_characters);
}

std::string tooltip_text(std::string_view text, std::size_t max_characters) {
  std::vector<std::string> lines;
  // The scan reaches the end only if the text fits the limit. It stops at the limit otherwise, so
  // a huge text is not counted in full just to learn that it is too long.
  if (head_bytes(text, max_characters) == text.size()) {
    append_lines(lines, text);
  } else {
    // The start and the end of a long text, so the tooltip ends where the text does.
    const std::size_t head = head_bytes(text, max_characters - max_characters / 2);
    // Malformed bytes can group differently when scanned from the two ends. The maximum keeps the
    // tail from starting inside the head and repeating bytes.
    const std::size_t tail = std::max(head, tail_start(text, max_characters / 2));
    append_lines(lines, text.substr(0, head));
    lines.back() += "…";
    std::vector<std::string> end;
    append_lines(end, text.substr(tail));
    // The end piece continues the line that holds the ellipsis, so the cut adds no line break.
    // Only its later lines are appended as lines of their own.
    lines.back() += end.front();
    lines.insert(lines.end(), std::make_move_iterator(end.begin() + 1),
                 std::make_move_iterator(end.end()));
  }
  // Applied after the character limit, since a text within that limit can still have too many
  // lines. One line is reserved for the ellipsis: a limit of 10 would keep five lines at the start
  // and four at the end.
  if (lines.size() > tooltip_lines) {
    const std::size_t kept_at_end = (tooltip_lines - 1) / 2;
    const std::size_t kept_at_start = tooltip_lines - 1 - kept_at_end;
    lines.erase(lines.begin() + std::ptrdiff_t(kept_at_start),
                lines.end() - std::ptrdiff_t(kept_at_end));
    lines.insert(lines.begin() + std::ptrdiff_t(kept_at_start), "…");
  }
  std::string joined = std::move(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) joined.append(1, '\n').append(lines[i]);
  return joined;
}

std::string zoom_text(double zoom) {
  // Zoom is a power of two: 0 gives 100 %, 1 gives 200 % and -1 gives 50 %.
  const double percent = std::exp2(zoom) * 100.0;
  if (!std::isfinite(percent)) return "Zoom —";
  // From 9.5 up, rounding to a whole number already leaves two digits, so 9.5 shows as 10 %. Below
  // that, decimals are needed.
  if (percent >= 9.5) return "Zoom " + group_digits(std::uint64_t(std::llround(percent))) + "%";
  // Two significant digits: 3.1 %, 0.095 %, 0.000095 %.
  const int decimals = std::max(1, 1 - int(std::floor(std::log10(percent))));
  std::string text = fixed(percent, decimals);
  return "Zoom " + text + "%";
}

std::string loading_status(std::string_view path) {
  return "Loading " + visible_text(file_name(path), shown_characters) + "…";
}

namespace {

// Appended, not added up: g++ 12 warns falsely (-Wrestrict) on a literal plus a temporary.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string words;
  for (const std::string_view part : parts) words.append(part);
  return words;
}

// A payload from the file (a version, a type) is shown short and safe, in brackets.
std::string quoted(std::string_view before, std::string_view text) {
  return joined({before, " (\"", visible_text(text, 40), "\")"});
}

// Each phrase is the rest of a sentence whose subject is the file name, as in "a.trk was not
// found". New phrases must start with a verb and carry no final full stop.
std::string io_words(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound:
      return "was not found";
    case IoErrorKind::AlreadyExists:
      return "cannot be read: something else is in its place";
    case IoErrorKind::PermissionDenied:
      return "cannot be read: permission denied";
    case IoErrorKind::IsADirectory:
      return "is a folder, not a track";
    case IoErrorKind::NotADirectory:
      return "was not found: part of its path is not a folder";
    case IoErrorKind::NotARegularFile:
      return "is not a regular file (a pipe, a device or a socket), so it is not read";
    case IoErrorKind::InvalidFilename:
      return "cannot be opened: the name is not valid";
    case IoErrorKind::FilenameTooLong:
      return "cannot be opened: the name is too long";
    case IoErrorKind::TooManyLinks:
      return "cannot be opened: its symbolic links go round in a loop";
    case IoErrorKind::Interrupted:
      return "was not loaded: the load was stopped";
    case IoErrorKind::OutOfMemory:
      return "does not fit in the memory left";
    case IoErrorKind::FileTooLarge:
      return "is too large to open";
    case IoErrorKind::ResourceBusy:
      return "cannot be read now: it is busy";
    case IoErrorKind::StorageFull:
      return "cannot be read: the storage is full";
    case IoErrorKind::ReadOnlyFilesystem:
      return "cannot be read: the storage is read-only";
    case IoErrorKind::StaleNetworkFileHandle:
      return "cannot be read: its network share went away";
    case IoErrorKind::TimedOut:
      return "cannot be read: reading it took too long";
    case IoErrorKind::WouldBlock:
      return "cannot be read now: it has nothing to give yet";
    case IoErrorKind::Unsupported:
      return "cannot be read: the system does not support it";
    case IoErrorKind::Other:
      break;
  }
  return "cannot be read: something unexpected went wrong";
}

// Sorts in two steps: `kind` names faults specific to the format, and only its Other value leads
// on to `other.kind`. The last sentence is shared by EndOfData and any value neither switch lists.
std::string trk_words(const format_trk::TrkReadError& error) {
  using Kind = format_trk::TrkReadError::Kind;
  using Other = format_trk::TrkOtherError::Kind;
  switch (error.kind) {
    case Kind::InvalidMagicNumber:
      return "is not a .trk track: it does not start as one";
    case Kind::UnsupportedTrackVersion:
      return quoted("is a .trk track of a version this studio does not read", error.text);
    case Kind::InvalidSongFormat:
      return "has a song entry that cannot be read";
    case Kind::UnsupportedLineType:
      return quoted("has a line of an unknown type", error.text);
    case Kind::InvalidKeyValue:
      return "has a setting that cannot be read";
    case Kind::EmptyTriggerData:
      return "has a trigger with no data";
    case Kind::InvalidTriggerData:
      return "has a trigger whose data cannot be read";
    case Kind::UnsupportedTriggerType:
      return quoted("has a trigger of an unknown type", error.text);
    case Kind::Other:
      break;
  }
  switch (error.other.kind) {
    case Other::EndOfData:
      break;
    case Other::Utf8:
      return "has a text that is not valid UTF-8";
    case Other::IntegerParse:
    case Other::FloatParse:
      return quoted("has a number that cannot be read", error.other.text);
    case Other::IntegerRange:
      return quoted("has a number out of range", error.other.text);
    case Other::Cancelled:
      // Borrowed from io_words so that a stopped load reads the same whether it ended while
      // reading the file or while parsing it. Running out of memory is treated likewise.
      return io_words(IoErrorKind::Interrupted);
    case Other::OutOfMemory:
      return io_words(IoErrorKind::OutOfMemory);
  }
  return "ends too early: the file is cut short or is not a track";
}

// Follows the same two steps as trk_words. Parse breaks out to the last return, the one place
// where the line and column are used.
std::string json_words(const format_json::JsonReadError& error) {
  using Kind = format_json::JsonReadError::Kind;
  using Other = format_json::JsonOtherError::Kind;
  switch (error.kind) {
    case Kind::UnsupportedGridVersion:
      return quoted("uses a grid version this studio does not read", error.text);
    case Kind::UnsupportedLineType:
      return quoted("has a line of an unknown type", error.text);
    case Kind::UnsupportedTriggerType:
      return quoted("has a trigger of an unknown type", error.text);
    case Kind::InvalidTriggerFormat:
      return "has a trigger that cannot be read";
    case Kind::Other:
      break;
  }
  switch (error.other.kind) {
    case Other::Utf8:
      return "is not valid UTF-8 text";
    case Other::Parse:
      break;
    case Other::IntegerRange:
      return "has a number out of range";
    case Other::Cancelled:
      return io_words(IoErrorKind::Interrupted);
    case Other::OutOfMemory:
      return io_words(IoErrorKind::OutOfMemory);
  }
  return joined({"is not valid JSON (line ", std::to_string(error.other.parse.line), ", column ",
                 std::to_string(error.other.parse.column), ")"});
}

}  // namespace

std::string failure_words(const track_io::LoadFailure& failure) {
  using Error = track_io::LoadTrackError;
  // The failure is either an I/O kind or a LoadTrackError. The I/O kind is handled first, so the
  // std::get further down finds the error it asks for.
  if (const auto* kind = std::get_if<IoErrorKind>(&failure)) return io_words(*kind);
  return std::visit(
      overloaded{
          [](const Error::EmptyExtension&) {
            // Wrapped in std::string because std::visit needs every lambda to return the same
            // type, and the others return strings.
            return std::string("has no extension: a track's name ends in .trk or .json");
          },
          [](const Error::InvalidUtf8Extension&) {
            return std::string("is not a track: a track's name ends in .trk or .json");
          },
          [](const Error::UnsupportedExtension& e) {
            return joined({"is not a track: its name ends in .", visible_text(e.extension, 40),
                           ", not .trk or .json"});
          },
          [](const Error::JsonParsing& e) { return json_words(e.error); },
          [](const Error::TrkParsing& e) { return trk_words(e.error); },
      },
      std::get<Error>(failure).value);
}

std::string failure_status(std::string_view path, const track_io::LoadFailure& failure) {
  return joined({visible_text(file_name(path), shown_characters), " ", failure_words(failure)});
}

bool is_track_name(std::string_view name) {
  const auto extension = path_extension(name);
  // Compared exactly as path_extension returns it, with no case folding here. A name without an
  // extension gives false.
  return extension && (*extension == "trk" || *extension == "json");
}

std::string about_text(std::string_view version) {
  return "Zandolo Studio " + std::string(version) +
         "\nOpens the .trk and JSON tracks of the Zandolo sled-and-lines games and shows their "
         "lines, riders and layers.";
}

// Returns a view into `path`, so the caller must keep that text alive. Only '/' separates, and a
// path ending in one gives an empty name.
std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::fabs(value) >= 1e9) {
    // A line drawn a billion units out would print hundreds of digits in fixed notation.
    char buffer[32];
    // Three decimals and the longest exponent, as in "-1.797e+308", fit well within 32 characters,
    // so the error code is not looked at.
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3).ptr;
    return std::string(buffer, end);
  }
  // Hundredths matter near the origin; a thousand units out they only widen the panel.
  const double size = std::fabs(value);
  // Decimals are chosen before rounding: 999.96 gets one, becomes "1000.0" and then loses its ".0"
  // below.
  std::string text = fixed(value, size >= 1000 ? 0 : size >= 100 ? 1 : 2);
  // Zeros are stripped only after a decimal point. Without this test 1200, printed with no
  // decimals, would shrink to "12".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";  // a tiny negative rounds away; its sign would only confuse
  return text;
}

std::string load_status(std::string_view file_name, std::uint64_t lines, double seconds) {
  // The name is inserted as given, with no path removed and nothing escaped, unlike in
  // loading_status and failure_status. The caller has to prepare it.
  return std::string(file_name) + " — " + group_digits(lines) + (lines == 1 ? " line" : " lines") +
         ", loaded in " + fixed(seconds, 2) + " s";
}

std::string window_title(std::string_view track_path) {
  if (track_path.empty()) return "Zandolo Studio";
  return visible_text(file_name(track_path), shown_characters) + " — Zandolo Studio";
}

bool empty_document(const Track& track, const canvas::TrackSummary& lines) {
  // The lists of an edited track keep its removed lines: only what is not a line is compared.
  const Track empty = format_core::TrackBuilder{}.build();
  return lines.standard_lines + lines.acceleration_lines + lines.scenery_lines == 0 &&
         track.layers.empty() && track.layer_folders.empty() && track.riders.empty() &&
         track.title == empty.title && track.artist == empty.artist &&
         track.description == empty.description && track.audio_filename == empty.audio_filename &&
         track.audio_offset == empty.audio_offset && track.duration == empty.duration &&
         track.grid_version == empty.grid_version;
}

std::string timeline_text(const Track& track) {
  // Tests for presence, not for zero: a stored duration of 0 shows as "Duration 0".
  if (!track.duration) return "No duration in this track";
  return "Duration " + group_digits(*track.duration);
}

std::vector<InspectorRow> inspector_rows(const Track& track) {
  return inspector_rows(track, canvas::summarize(track));
}

// Takes the summary from the caller so that one already computed can be reused. It must describe
// this same track, or the line counts, the bounds and the test for an empty track would be wrong.
std::vector<InspectorRow> inspector_rows(const Track& track, const canvas::TrackSummary& summary) {
  std::vector<InspectorRow> rows;
  const auto heading = [&](std::string label, std::string value = {}) {
    // InspectorRow is filled by position throughout: label, value, heading flag, colour, detail
    // flag, tooltip. Reordering its fields means changing every push_back here, and fields left
    // out keep their defaults.
    rows.push_back({std::move(label), std::move(value), true, std::nullopt});
  };
  const auto row = [&](std::string label, std::string value) {
    rows.push_back({std::move(label), std::move(value), false, std::nullopt});
  };
  // Details go on rows of their own, so a narrow panel shows them whole.
  const auto detail = [&](std::string label, std::string value) {
    rows.push_back({std::move(label), std::move(value), false, std::nullopt, true});
  };
  const auto text_row = [&](std::string label, const std::optional<std::string>& text) {
    rows.push_back(
        {std::move(label), optional_text(text), false, std::nullopt, false, tooltip_for(text)});
  };
  // A track may hold a million layers: the first ones are listed, the rest counted.
  const auto more = [&](std::size_t total, std::string_view what) {
    // Each list below stops at listed_entries and then calls this with its full size. Were the
    // limit 100, a list of 250 would end in a row counting 150 more.
    if (total > listed_entries) {
      row("…", group_digits(total - listed_entries) + " more " + std::string(what));
    }
  };

  // Without this early return, an untouched document would show a long panel of dashes and zeros.
  if (empty_document(track, summary)) {
    heading("Empty track", "no lines, riders or layers");
    return rows;
  }

  heading("Track");
  text_row("Title", track.title);
  text_row("Artist", track.artist);
  text_row("Description", track.description);
  row("Grid version", format_core::grid_version_text(track.grid_version));
  text_row("Song", track.audio_filename);
  row("Song offset", track.audio_offset ? decimal(*track.audio_offset) : std::string(absent));
  row("Duration", track.duration ? group_digits(*track.duration) : std::string(absent));

  heading("Lines", group_digits(summary.standard_lines + summary.acceleration_lines +
                                summary.scenery_lines));
  row("Standard", group_digits(summary.standard_lines));
  row("Acceleration", group_digits(summary.acceleration_lines));
  row("Scenery", group_digits(summary.scenery_lines));
  if (summary.bounds) {
    const canvas::Box& b = *summary.bounds;
    // One number a row: "x -37401 to 117154" is wider than the panel at its first size.
    row("Bounds", {});
    detail("left", decimal(b.min_x));
    detail("right", decimal(b.max_x));
    // The smaller y is labelled top, since y grows downwards here.
    detail("top", decimal(b.min_y));
    detail("bottom", decimal(b.max_y));
  } else {
    row("Bounds", std::string(absent));
  }

  heading("Riders", group_digits(track.riders.size()));
  for (std::size_t i = 0; i < std::min(track.riders.size(), listed_entries); ++i) {
    const auto& rider = track.riders[i];
    const auto vec = [](const std::optional<format_core::Vec2>& v) {
      return v ? point(v->x, v->y) : std::string(absent);
    };
    // Riders are numbered by position from 1, whereas layers and folders below show their own ids.
    // The row has no value, as the details follow beneath it.
    row("Rider " + std::to_string(i + 1), {});
    detail("start", vec(rider.start_position));
    detail("velocity", vec(rider.start_velocity));
    detail("remount", remount_text(rider.remountable));
  }
  more(track.riders.size(), "riders");

  heading("Layers", group_digits(track.layers.size()));
  for (std::size_t i = 0; i < std::min(track.layers.size(), listed_entries); ++i) {
    const auto& layer = track.layers[i];
    // Written out instead of using text_row because it also passes the layer's colour and shows
    // "unnamed" where text_row would show a dash. A layer without a name gets an empty tooltip.
    rows.push_back({"Layer " + std::to_string(layer.id),
                    layer.name ? visible_text(*layer.name, shown_characters) : "unnamed", false,
                    layer.color, false, tooltip_for(layer.name)});
    detail("shown", visibility(layer.visible));
    // A layer outside any folder gets no folder row at all, unlike a missing visibility, which is
    // spelled out as "not set".
    if (layer.folder_id) detail("folder", std::to_string(*layer.folder_id));
  }
  more(track.layers.size(), "layers");

  heading("Folders", group_digits(track.layer_folders.size()));
  for (std::size_t i = 0; i < std::min(track.layer_folders.size(), listed_entries); ++i) {
    const auto& folder = track.layer_folders[i];
    rows.push_back({"Folder " + std::to_string(folder.id),
                    folder.name ? visible_text(*folder.name, shown_characters) : "unnamed", false,
                    std::nullopt, false, tooltip_for(folder.name)});
    detail("shown", visibility(folder.visible));
  }
  more(track.layer_folders.size(), "folders");
  return rows;
}

}  // namespace zandolo::studio
