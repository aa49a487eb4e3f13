/*
 * Turns a Track into the bytes of a .trk file in two stages: a plan is made from the whole track,
 * holding the feature names, the song and metadata texts and a list of what will be lost, and only
 * then are the bytes laid out from that plan. `losses` runs the first stage alone, so it gives the
 * same messages and planning errors as `write`. Line records go straight into one buffer, from
 * several threads when the track is big, at offsets worked out beforehand, so the size computed
 * for a record must match the bytes written for it. A stop request makes the threads return early,
 * and the unfinished bytes are then replaced by an error.
 */
#include "zandolo/format_trk/writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "layout.hpp"
#include "zandolo/format_core/debug_text.hpp"
#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_core/text_escape.hpp"

namespace zandolo::format_trk::writer {
namespace {

using format_core::GridVersion;
using format_core::RemountMode;
using format_core::same_value;
using format_core::SceneryLine;
using format_core::SolidLine;
using format_core::Track;
using format_core::Vec2;
using format_core::WriteError;

using format_core::default_gravity_well_size;
using namespace layout;

using format_core::count_text;
using format_core::shortest;

/// The byte an acceleration multiplier is written as: whole numbers 1 to 255 exactly, anything
/// else the nearest of them, since a byte of 0 would turn the line into a standard one.
std::uint8_t multiplier_byte(double multiplier) {
  // NaN would pass through round and clamp unchanged, and converting it to an integer is
  // undefined.
  if (std::isnan(multiplier)) return 1;
  // Clamping comes before the cast so that infinities and huge values fit the byte: 2.5 gives 3,
  // 0.2 and -4 give 1, 1000 gives 255.
  return static_cast<std::uint8_t>(std::clamp(std::round(multiplier), 1.0, 255.0));
}

/// The byte a scenery width is written as, in tenths.
std::uint8_t width_byte(double width) {
  // 10 tenths is width 1, the same byte a scenery line without a width gets.
  if (std::isnan(width)) return 10;
  // Unlike a multiplier, a width may be 0: 2.54 gives 25, -1 gives 0 and 30 gives 255.
  return static_cast<std::uint8_t>(std::clamp(std::round(width * width_scale), 0.0, 255.0));
}

/// What the bytes hold and which features they need, decided before a byte is written.
struct Plan {
  std::string features;
  bool multipliers = false;  ///< REDMULTIPLIER
  bool widths = false;       ///< SCENERYWIDTH
  std::string song;          ///< the song-info text, empty without SONGINFO
  bool song_info = false;
  // Keeps its default when the track has no rider or its first rider has no start point.
  Vec2 start;
  std::string metadata;  ///< the whole metadata section, empty when no value needs it
};

// Puts the separator only between names, so the string neither starts nor ends with one. Callers
// add a name at most once.
void add_feature(std::string& features, std::string_view name) {
  if (!features.empty()) features += feature_separator;
  features += name;
}

// Builds the song text, or fails when the name cannot be stored. An offset without a name is a
// loss and not an error, since the rest of the track can still be written.
std::expected<void, WriteError> plan_song(const Track& track, Plan& plan,
                                          std::vector<std::string>& losses) {
  if (!track.audio_filename) {
    if (track.audio_offset) {
      losses.emplace_back("the .trk format has no song offset without a song name; dropped");
    }
    return {};
  }
  const std::string& name = *track.audio_filename;
  // The same line break parts the name from the offset in the file, so a name holding one would
  // split into too many pieces when read. A lone \n passes.
  if (name.find("\r\n") != std::string::npos) {
    return std::unexpected(
        WriteError{"the .trk format cannot hold a song name with a line break "
                   "(\\r\\n): " +
                   format_core::quoted_text(name)});
  }
  if (format_core::find_utf8_error(name)) {
    return std::unexpected(WriteError{"the song name is not UTF-8"});
  }
  // The file holds the song offset; the track holds it negated.
  plan.song = name + "\r\n" + shortest(track.audio_offset ? -*track.audio_offset : 0.0);
  // A name of tune.ogg with a track offset of -12.5 has now become tune.ogg, the line break and
  // 12.5. An empty name that is present still counts as a song.
  plan.song_info = true;
  return {};
}

// Keeps the first rider and reports the others as dropped. A track without riders is no error: it
// returns early with the default start and no rider feature.
void plan_rider(const Track& track, Plan& plan, std::vector<std::string>& losses) {
  if (track.riders.empty()) {
    losses.emplace_back("the .trk format always has one rider; one added at (0, 0)");
    return;
  }
  if (track.riders.size() > 1) {
    losses.push_back("the .trk format has one rider; " +
                     count_text(track.riders.size() - 1, "more", "more") + " dropped");
  }
  const format_core::Rider& rider = track.riders.front();
  if (rider.start_position) {
    plan.start = *rider.start_position;
  } else {
    losses.emplace_back("the .trk format has no rider without a start point; (0, 0) written");
  }
  // A rider without a velocity gets neither a feature nor a message.
  if (rider.start_velocity) {
    const Vec2 v = *rider.start_velocity;
    const bool zero = same_value(v.x, 0.0) && same_value(v.y, 0.0);
    const bool moving = same_value(v.x, format_core::default_start_velocity.x) &&
                        same_value(v.y, format_core::default_start_velocity.y);
    // The plain == also accepts -0. Any other velocity leaves the feature out, and the reader then
    // starts the rider at (0.4, 0), so (1, 2) is reported as lost below.
    if (v.x == 0.0 && v.y == 0.0) add_feature(plan.features, feature_zero_start);
    if (!zero && !moving) {
      losses.push_back("the .trk format starts a rider at (0.4, 0) or (0, 0) only; its velocity (" +
                       shortest(v.x) + ", " + shortest(v.y) + ") dropped");
    }
  }
  // Every mode but Off becomes the one feature; the two flag modes are reported as well, since
  // they read back as Enabled.
  if (rider.remountable != RemountMode::Off) add_feature(plan.features, feature_remount);
  if (rider.remountable == RemountMode::BoolFlag || rider.remountable == RemountMode::NumberFlag) {
    losses.push_back(std::string("the .trk format has one kind of remount; the rider's ") +
                     format_core::remount_mode_name(rider.remountable) + " becomes Enabled");
  }
}

// Finds out which optional bytes the records need and what storing them will change. Changes are
// counted, so each kind of loss gives one message however many lines it touches, with the first
// changed value as its example.
void plan_lines(const Track& track, Plan& plan, std::vector<std::string>& losses) {
  std::size_t changed_multipliers = 0, changed_widths = 0, without_width = 0, other_sizes = 0;
  double first_multiplier = 0.0, first_width = 0.0;
  // The first solid line's size stands for the whole track. The 0 for a track without solid lines
  // is never used, as the function returns before the size matters.
  const double size = track.solid_lines.empty() ? 0.0 : track.solid_lines.front().gravity_well_size;
  for (const SolidLine& line : track.solid_lines) {
    // Adds 1 for each line that differs from the first: sizes 10, 5, 10, 7 count 2.
    other_sizes += !same_value(line.gravity_well_size, size);
    // A multiplier of 1 does not call for the feature, because an acceleration line without a
    // multiplier byte reads back as 1.
    if (line.multiplier == 1.0) continue;
    bool changed;
    if (line.multiplier == 0.0) {
      changed = std::signbit(line.multiplier);  // -0 still makes a standard line, unsigned
    } else {
      // One such line is enough to give every acceleration record in the file a multiplier byte.
      plan.multipliers = true;
      // 2.5 would be stored as 3 and counts as changed; 3 is stored exactly and does not.
      changed = !same_value(multiplier_byte(line.multiplier), line.multiplier);
    }
    // The counter rises only for changed lines, and its old value is 0 just once, so the first
    // changed multiplier is the one kept.
    if (changed && changed_multipliers++ == 0) first_multiplier = line.multiplier;
  }
  for (const SceneryLine& line : track.scenery_lines) {
    if (!line.width) {
      ++without_width;
    } else if (!same_value(*line.width, 1.0)) {
      plan.widths = true;
    }
  }
  // This needs a second pass, since one line late in the list can turn the width bytes on. Without
  // them every width given is exactly 1 and nothing changes.
  if (plan.widths) {
    for (const SceneryLine& line : track.scenery_lines) {
      // A width of 2.54 becomes byte 25 and reads back as 2.5, so it counts. The counter must stay
      // last in the condition, or unchanged lines would raise it.
      if (line.width && !same_value(width_byte(*line.width) / width_scale, *line.width) &&
          changed_widths++ == 0) {
        first_width = *line.width;
      }
    }
  }
  if (changed_multipliers > 0) {
    // The only zero that gets here is -0, which is written as a standard line, so the message says
    // 0 and not the 1 that multiplier_byte would return.
    const std::uint8_t byte = first_multiplier == 0.0 ? 0 : multiplier_byte(first_multiplier);
    losses.push_back("the .trk format holds multipliers of whole numbers 1 to 255; " +
                     count_text(changed_multipliers, "line changes", "lines change") +
                     ", the first from " + shortest(first_multiplier) + " to " +
                     std::to_string(byte));
  }
  if (changed_widths > 0) {
    losses.push_back("the .trk format holds scenery widths of 0 to 25.5 in tenths; " +
                     count_text(changed_widths, "line changes", "lines change") +
                     ", the first from " + shortest(first_width) + " to " +
                     shortest(width_byte(first_width) / width_scale));
  }
  if (without_width > 0) {
    losses.push_back("the .trk format gives every scenery line a width; " +
                     count_text(without_width, "line without one gets", "lines without one get") +
                     " 1");
  }
  // The gravity well size belongs to solid lines, so without them there is nothing to report or
  // store.
  if (track.solid_lines.empty()) return;
  if (other_sizes > 0) {
    losses.push_back(
        "the .trk format holds one gravity well size per track; " +
        count_text(other_sizes, "line of another size gets", "lines of another size get") + ' ' +
        shortest(size));
  }
  // The reader fills in the default when no metadata names a size, so the section is written only
  // for another one.
  if (!same_value(size, default_gravity_well_size)) {
    const std::string entry = std::string(gravity_well_size_key) + '=' + shortest(size);
    plan.metadata = meta_tag_text;
    // Low byte first. For a size of 5 the entry is GRAVITYWELLSIZE=5, 17 bytes long, so the tag is
    // followed by 01 00 for one entry, 11 00 for its length and then the entry.
    const auto put_u16 = [&](std::uint16_t value) {
      plan.metadata += static_cast<char>(value & 0xff);
      plan.metadata += static_cast<char>(value >> 8);
    };
    put_u16(1);
    put_u16(static_cast<std::uint16_t>(entry.size()));
    plan.metadata += entry;
  }
}

/// Every check and every loss of a write, and the features the file needs, before a byte is
/// made: what `losses` gives, and what `write` lays the file out from.
std::expected<void, WriteError> plan_track(const Track& track, Plan& plan,
                                           std::vector<std::string>& losses) {
  // The calls in this function set the order of the names: grid, zero start, remount, song info,
  // multiplier, width.
  if (track.grid_version == GridVersion::V6_1) add_feature(plan.features, feature_grid_6_1);
  if (track.grid_version == GridVersion::V6_0) {
    losses.emplace_back("the .trk format has no grid 6.0; written as 6.2");
  }
  // A song that cannot be stored ends the planning here, and both callers then return the error
  // without the losses found so far.
  if (auto song = plan_song(track, plan, losses); !song) return song;
  plan_rider(track, plan, losses);
  plan_lines(track, plan, losses);
  // These must come after the plan functions, which set the flags tested here.
  if (plan.song_info) add_feature(plan.features, feature_song_info);
  if (plan.multipliers) add_feature(plan.features, feature_red_multiplier);
  if (plan.widths) add_feature(plan.features, feature_scenery_width);
  if (track.title) losses.emplace_back("the .trk format has no title; dropped");
  if (track.artist) losses.emplace_back("the .trk format has no artist; dropped");
  if (track.description) losses.emplace_back("the .trk format has no description; dropped");
  if (track.duration) losses.emplace_back("the .trk format has no duration; dropped");
  if (!track.layers.empty()) {
    losses.push_back("the .trk format has no layers; " +
                     count_text(track.layers.size(), "layer", "layers") + " dropped");
  }
  if (!track.layer_folders.empty()) {
    losses.push_back("the .trk format has no layer folders; " +
                     count_text(track.layer_folders.size(), "folder", "folders") + " dropped");
  }
  // The line count and the line IDs are 32-bit fields, so a larger total would wrap when cast.
  if (track.solid_lines.size() + track.scenery_lines.size() >
      std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(WriteError{"the .trk format holds at most 4294967295 lines"});
  }
  return {};
}

/// Writes into a buffer sized in advance: the file is laid down in one pass.
class Out {
 public:
  // The buffer must already have room for all that will be written; the position simply moves past
  // each write.
  explicit Out(char* at) : at_(at) {}
  void bytes(const void* data, std::size_t size) {
    // Records have odd sizes, so a double can land at any address; memcpy works without alignment.
    std::memcpy(at_, data, size);
    at_ += size;
  }
  void text(std::string_view text) { bytes(text.data(), text.size()); }
  void u8(std::uint8_t value) { *at_++ = static_cast<char>(value); }
  template <class Number>
  void little_endian(Number value) {
    // Values are copied as they lie in memory, which is the file's byte order only on such a
    // machine.
    static_assert(std::endian::native == std::endian::little, "the .trk format is little-endian");
    bytes(&value, sizeof value);
  }
  [[nodiscard]] char* at() const { return at_; }

 private:
  char* at_;
};

// Must agree byte for byte with write_records, since it decides where each part begins: a
// difference would make parts overlap or leave gaps. A plain standard line takes 1 + 4 + 32 = 37
// bytes; an extended acceleration line with its multiplier takes 1 + 1 + 4 + 8 + 32 = 46.
std::size_t solid_record_size(const SolidLine& line, bool multipliers) {
  const bool accelerates = line.multiplier != 0.0;
  const bool extended = line.left_extended || line.right_extended;
  return 1 + std::size_t{accelerates && multipliers} + line_id_size +
         (extended ? extension_size : 0) + endpoints_size;
}

/// The caller's stop and progress, shared by the threads that write the parts.
struct Watch {
  // Only a reference, so the token must outlive every writing thread.
  const std::stop_token& stop;
  // Null when the caller wants no progress.
  format_core::Progress* progress;

  /// Lines between two looks at the stop flag: a fraction of a millisecond.
  static constexpr std::size_t lines = std::size_t{1} << 15;

  /// Adds `bytes` just written to the progress; false once a stop was requested.
  bool go_on(std::size_t bytes) const {
    // The atomic add keeps the total right across threads. It hands no other data between them, so
    // relaxed order is enough.
    if (progress) progress->done.fetch_add(bytes, std::memory_order_relaxed);
    return !stop.stop_requested();
  }
};

/// Writes the solid lines [begin, end) and the scenery lines [scenery_begin, scenery_end).
void write_records(const Track& track, const Plan& plan, std::size_t begin, std::size_t end,
                   char* solid_at, std::size_t scenery_begin, std::size_t scenery_end,
                   char* scenery_at, const Watch& watch) {
  Out out(solid_at);
  // Marks how far the bytes have been counted, so that each report adds only those written since
  // the last.
  char* reported = solid_at;
  for (std::size_t i = begin; i < end; ++i) {
    // True at the last index of each block: the first look comes after 32767 records, the later
    // ones 32768 apart.
    if ((i - begin) % Watch::lines == Watch::lines - 1) {
      if (!watch.go_on(static_cast<std::size_t>(out.at() - reported))) return;
      reported = out.at();
    }
    const SolidLine& line = track.solid_lines[i];
    const bool accelerates = line.multiplier != 0.0;
    const bool extended = line.left_extended || line.right_extended;
    out.u8(static_cast<std::uint8_t>((accelerates ? acceleration_kind : standard_kind) |
                                     (line.left_extended ? left_extended_bit : 0) |
                                     (line.right_extended ? right_extended_bit : 0) |
                                     (line.flipped ? flipped_bit : 0)));
    // The same condition as in solid_record_size; the two have to change together.
    if (accelerates && plan.multipliers) out.u8(multiplier_byte(line.multiplier));
    // Line IDs in list order, so the reader's sort by ID keeps the order the track has.
    out.little_endian(static_cast<std::uint32_t>(i));
    if (extended) out.little_endian(std::uint64_t{0});  // two fields the reader skips
    const double values[] = {line.x1, line.y1, line.x2, line.y2};
    out.bytes(values, sizeof values);
  }
  // Counts the remaining solid bytes before `reported` moves to the scenery lines, which lie
  // elsewhere in the buffer.
  if (!watch.go_on(static_cast<std::size_t>(out.at() - reported))) return;
  Out scenery(scenery_at);
  reported = scenery_at;
  for (std::size_t i = scenery_begin; i < scenery_end; ++i) {
    if ((i - scenery_begin) % Watch::lines == Watch::lines - 1) {
      if (!watch.go_on(static_cast<std::size_t>(scenery.at() - reported))) return;
      reported = scenery.at();
    }
    const SceneryLine& line = track.scenery_lines[i];
    scenery.u8(scenery_kind);
    // With the feature on, every scenery record carries the byte, so a line without a width needs
    // a value too.
    if (plan.widths) scenery.u8(line.width ? width_byte(*line.width) : 10);
    const double values[] = {line.x1, line.y1, line.x2, line.y2};
    scenery.bytes(values, sizeof values);
  }
  // The answer can be ignored, as no work is left to skip; write_checked looks at the stop flag
  // itself.
  watch.go_on(static_cast<std::size_t>(scenery.at() - reported));
}

/// Writes every line record from `at` and returns their end. A big track is cut into one part
/// per core; each part's place in the file is known from the sizes of the records before it, so
/// every part is written straight into place.
char* write_lines(const Track& track, const Plan& plan, char* at, const Watch& watch) {
  const std::size_t solid = track.solid_lines.size(), scenery = track.scenery_lines.size();
  // Scenery records all have one size, so a part's place among them is a plain multiplication,
  // while solid records have to be added up.
  const std::size_t scenery_record = smallest_scenery_record + std::size_t{plan.widths};
  constexpr std::size_t part_min = std::size_t{1} << 17;
  // hardware_concurrency may return 0 when the number is unknown, and clamp needs an upper bound
  // of at least 1.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // 100000 lines divide to 0 and become one part; 1000000 lines give 7 parts, or as many as there
  // are cores if fewer.
  const std::size_t parts = std::clamp<std::size_t>((solid + scenery) / part_min, 1, cores);
  std::vector<std::size_t> solid_at(parts + 1, 0);  // offsets of each part's solid lines
  // Neighbouring parts share their boundary, so no line is skipped or written twice: 10 lines in 3
  // parts split at 0, 3, 6 and 10.
  const auto solid_begin = [&](std::size_t part) { return solid * part / parts; };
  const auto scenery_begin = [&](std::size_t part) { return scenery * part / parts; };
  for (std::size_t part = 0; part < parts; ++part) {
    std::size_t size = 0;
    for (std::size_t i = solid_begin(part); i < solid_begin(part + 1); ++i) {
      size += solid_record_size(track.solid_lines[i], plan.multipliers);
    }
    // A running total, so the last element is the size of all solid records and thus where the
    // scenery begins.
    solid_at[part + 1] = solid_at[part] + size;
  }
  char* const scenery_start = at + solid_at[parts];
  // Holds references to locals, so every thread must finish before this function returns. The
  // `get` calls wait for them, and if an exception leaves early, the futures made by std::async
  // wait when destroyed.
  const auto write_part = [&](std::size_t part) {
    write_records(track, plan, solid_begin(part), solid_begin(part + 1), at + solid_at[part],
                  scenery_begin(part), scenery_begin(part + 1),
                  scenery_start + scenery_begin(part) * scenery_record, watch);
  };
  std::vector<std::future<void>> others;
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      others.push_back(std::async(std::launch::async, write_part, part));
    } catch (const std::system_error&) {  // no thread to be had: write it here
      write_part(part);
    }
  }
  // The calling thread takes the first part itself, so a small track starts no thread.
  write_part(0);
  for (std::future<void>& other : others) other.get();
  return scenery_start + scenery * scenery_record;
}

std::expected<format_core::Written, WriteError> write_checked(const Track& track,
                                                              const Watch& watch) {
  format_core::Written written;
  Plan plan;
  if (auto ok = plan_track(track, plan, written.losses); !ok) return std::unexpected(ok.error());
  const std::size_t line_count = track.solid_lines.size() + track.scenery_lines.size();

  // The most the file can take, so it is written into one buffer in one pass.
  std::string song_length;  // seven bits a byte, lowest group first
  if (plan.song_info) {
    std::size_t length = plan.song.size();
    do {
      // The high bit says that another byte follows: 300 is 2 * 128 + 44, which gives 0xAC and
      // then 0x02.
      const auto group = static_cast<unsigned char>(length & 0x7f);
      length >>= 7;
      song_length += static_cast<char>(group | (length != 0 ? 0x80 : 0));
    } while (length != 0);
  }
  // An upper bound: each solid line is counted with a multiplier byte and extension fields, each
  // scenery line with a width byte. The real end is what the lambda below returns.
  const std::size_t most =
      magic_text.size() + 1 + 2 + plan.features.size() + song_length.size() + plan.song.size() +
      2 * sizeof(double) + sizeof(std::uint32_t) +
      track.solid_lines.size() * (1 + 1 + line_id_size + extension_size + endpoints_size) +
      track.scenery_lines.size() * (smallest_scenery_record + 1) + plan.metadata.size();

  format_core::fill_bytes(written.bytes, most, [&](char* data) {
    Out out(data);
    out.text(magic_text);
    out.u8(newest_version);
    // Fits 16 bits, as the plan adds six short names at most. The features come this early because
    // they decide which later bytes exist.
    out.little_endian(static_cast<std::uint16_t>(plan.features.size()));
    out.text(plan.features);
    if (plan.song_info) {
      out.text(song_length);
      out.text(plan.song);
    }
    out.little_endian(plan.start.x);
    out.little_endian(plan.start.y);
    out.little_endian(static_cast<std::uint32_t>(line_count));
    // Metadata follows the last record, whose end only write_lines knows.
    Out lines(write_lines(track, plan, out.at(), watch));
    lines.text(plan.metadata);
    return lines.at();
  });
  // A stopped part leaves holes in the bytes: none of them may be used.
  if (watch.stop.stop_requested()) {
    return std::unexpected(WriteError{std::string(format_core::write_cancelled)});
  }
  // The threads count line records only; this brings the total up to the whole file, header and
  // metadata included.
  if (watch.progress) watch.progress->done.store(written.bytes.size(), std::memory_order_relaxed);
  return written;
}

}  // namespace

// Makes the plan and throws it away, so a caller can learn what would be lost without the cost of
// laying out the file.
std::expected<std::vector<std::string>, WriteError> losses(const Track& track) {
  return format_core::out_of_memory_as_error(
      [&]() -> std::expected<std::vector<std::string>, WriteError> {
        Plan plan;
        std::vector<std::string> lost;
        if (auto ok = plan_track(track, plan, lost); !ok) return std::unexpected(ok.error());
        return lost;
      });
}

std::expected<format_core::Written, WriteError> write(const Track& track, std::stop_token stop,
                                                      format_core::Progress* progress) {
  return format_core::out_of_memory_as_error([&] {
    return write_checked(track, Watch{stop, progress});
  });
}

}  // namespace zandolo::format_trk::writer
