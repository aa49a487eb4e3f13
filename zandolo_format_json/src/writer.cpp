#include "zandolo/format_json/writer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "layer_colour.hpp"
#include "zandolo/format_core/debug_text.hpp"
#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_core/ordered_chunks.hpp"
#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_core/text_escape.hpp"

namespace zandolo::format_json::writer {
namespace {

using format_core::Layer;
using format_core::LayerFolder;
using format_core::RemountMode;
using format_core::Rider;
using format_core::same_value;
using format_core::SceneryLine;
using format_core::shortest_size_max;
using format_core::SolidLine;
using format_core::Track;
using format_core::Vec2;
using format_core::WriteError;

using format_core::default_gravity_well_size;
// The most one line can take in each form: keys, an ID, six numbers of the longest shortest
// form, the flags. The output is sized from these before anything is written, and only the
// pages written are ever touched.
constexpr std::size_t object_line_max = 256;
constexpr std::size_t array_line_max = 200;

using format_core::count_text;
using format_core::shortest;

WriteError not_a_number(std::string_view what, std::size_t index, double value) {
  return WriteError{std::string(what) + ' ' + std::to_string(index) + " has the value " +
                    shortest(value) + ", which JSON cannot hold"};
}

bool finite(std::initializer_list<double> values) {
  for (const double value : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

double first_bad(std::initializer_list<double> values) {
  for (const double value : values) {
    if (!std::isfinite(value)) return value;
  }
  return 0.0;
}

bool is_negative_zero(double value) { return value == 0.0 && std::signbit(value); }

/// A multiplier the compact line form holds exactly, as its unsigned 32-bit number.
bool fits_array_multiplier(double multiplier) {
  return multiplier >= 1.0 && multiplier <= 4294967295.0 && multiplier == std::floor(multiplier);
}

/// Writes into room made in advance.
class Out {
 public:
  explicit Out(char* at, ByteSink* sink = nullptr) : begin_(at), at_(at), sink_(sink) {}
  void text(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  /// A key or other fixed text: copied in a few moves, with no call, for each of the million
  /// lines' half a dozen keys.
  template <std::size_t N>
  void text(const char (&fixed)[N]) {
    std::memcpy(at_, fixed, N - 1);
    at_ += N - 1;
  }
  /// One of two fixed texts, each copied as `text` copies it.
  template <std::size_t N, std::size_t M>
  void either(bool first, const char (&if_first)[N], const char (&otherwise)[M]) {
    if (first) {
      text(if_first);
    } else {
      text(otherwise);
    }
  }
  void ch(char c) { *at_++ = c; }
  void number(double value) {
    // "-0" reads back as the integer 0 in many parsers; "-0.0" stays a float everywhere.
    if (is_negative_zero(value)) return text("-0.0");
    at_ = format_core::write_shortest(value, at_);
  }
  void integer(std::uint64_t value) { at_ = std::to_chars(at_, at_ + 20, value).ptr; }
  void boolean(bool value) { either(value, "true", "false"); }
  void string(std::string_view text) { at_ = format_core::write_json_string(at_, text); }
  void point(Vec2 v) {
    text("{\"x\":");
    number(v.x);
    text(",\"y\":");
    number(v.y);
    ch('}');
  }
  /// Takes back the last character written.
  void drop_last() { --at_; }
  [[nodiscard]] char* at() const { return at_; }
  /// Bytes written so far, those handed on included.
  [[nodiscard]] std::size_t written() const {
    return handed_on_ + static_cast<std::size_t>(at_ - begin_);
  }
  /// Hands what is held to the sink, but for its last `keep` bytes; without a sink, nothing.
  void hand_on(std::size_t keep = 0) {
    if (!sink_) return;
    const auto held = static_cast<std::size_t>(at_ - begin_);
    if (held <= keep) return;
    put(std::string_view(begin_, held - keep));
    std::memmove(begin_, at_ - keep, keep);
    at_ = begin_ + keep;
  }
  /// Bytes made elsewhere, after what is held: straight to the sink when there is one, but for
  /// the last, which is held: it may yet be taken back.
  void text_made(std::string_view bytes) {
    if (!sink_ || bytes.empty()) return text(bytes);
    hand_on();
    put(bytes.substr(0, bytes.size() - 1));
    ch(bytes.back());
  }
  /// False once the sink failed.
  [[nodiscard]] bool sink_ok() const { return sink_ok_; }

 private:
  void put(std::string_view bytes) {
    if (sink_ok_) sink_ok_ = sink_->put(bytes);
    handed_on_ += bytes.size();
  }
  char* begin_;
  char* at_;
  ByteSink* sink_;
  std::size_t handed_on_ = 0;
  bool sink_ok_ = true;
};

/// How the riders are written: as the track-wide start of the one default rider, or as a list.
enum class RiderForm { Default, List };

/// What the output holds, decided and checked before a byte is written.
struct Plan {
  RiderForm riders = RiderForm::List;
  /// The track-wide start the listed riders are read back relative to: -0 in a component where a
  /// rider starts at -0 (x + -0 is x for every x, -0 included; -0 + 0 is 0), written only then.
  Vec2 offset;
  bool write_offset = false;
  std::optional<double> gravity_well_size;
  std::size_t object_scenery = 0;  ///< scenery lines in "lines"; the rest go to "linesArray"
  std::size_t array_solid = 0;     ///< solid lines in "linesArray"
  std::size_t text_size = 0;       ///< bytes of all texts
};

bool is_default_rider(const Track& track) {
  if (track.riders.size() != 1) return false;
  const Rider& rider = track.riders.front();
  if (rider.remountable != RemountMode::Enabled || !rider.start_position || !rider.start_velocity) {
    return false;
  }
  const Vec2 v = *rider.start_velocity;
  return same_value(v.y, format_core::default_start_velocity.y) &&
         (same_value(v.x, format_core::default_start_velocity.x) || same_value(v.x, 0.0));
}

std::expected<void, WriteError> check_text(const std::optional<std::string>& text,
                                           std::string_view what, Plan& plan) {
  if (!text) return {};
  if (format_core::find_utf8_error(*text)) {
    return std::unexpected(WriteError{std::string(what) + " is not UTF-8, which JSON cannot hold"});
  }
  plan.text_size += text->size();
  return {};
}

std::expected<void, WriteError> plan_riders(const Track& track, Plan& plan,
                                            std::vector<std::string>& losses) {
  for (std::size_t i = 0; i < track.riders.size(); ++i) {
    const Rider& rider = track.riders[i];
    for (const auto& v : {rider.start_position, rider.start_velocity}) {
      if (v && !finite({v->x, v->y}))
        return std::unexpected(not_a_number("rider", i, first_bad({v->x, v->y})));
    }
  }
  if (is_default_rider(track)) {
    plan.riders = RiderForm::Default;
    return {};
  }
  std::size_t no_start = 0, no_velocity = 0, enabled = 0;
  for (const Rider& rider : track.riders) {
    no_start += !rider.start_position;
    no_velocity += !rider.start_velocity;
    enabled += rider.remountable == RemountMode::Enabled;
    if (!rider.start_position) continue;
    if (is_negative_zero(rider.start_position->x)) plan.offset.x = -0.0;
    if (is_negative_zero(rider.start_position->y)) plan.offset.y = -0.0;
    plan.write_offset |= std::signbit(plan.offset.x) || std::signbit(plan.offset.y);
  }
  if (no_start > 0) {
    losses.push_back("the JSON format has no rider without a start point; " +
                     count_text(no_start, "rider starts", "riders start") + " at (0, 0)");
  }
  if (no_velocity > 0) {
    losses.push_back("the JSON format has no rider without a start velocity; " +
                     count_text(no_velocity, "rider starts", "riders start") + " at rest");
  }
  if (enabled > 0) {
    losses.push_back("the JSON format marks a listed rider remountable only as true or a number; " +
                     count_text(enabled, "rider's Enabled becomes", "riders' Enabled become") +
                     " BoolFlag");
  }
  return {};
}

std::expected<void, WriteError> plan_layers(const Track& track, Plan& plan,
                                            std::vector<std::string>& losses) {
  std::size_t colour_names = 0, no_name = 0, no_visible = 0;
  for (const Layer& layer : track.layers) {
    if (auto ok = check_text(layer.name, "a layer name", plan); !ok) return ok;
    plan.text_size += layer_colour::prefix_size;
    no_name += !layer.name;
    no_visible += !layer.visible;
    colour_names +=
        !layer.color && layer.name && layer_colour::colour_prefix(*layer.name).has_value();
  }
  for (const LayerFolder& folder : track.layer_folders) {
    if (auto ok = check_text(folder.name, "a layer folder name", plan); !ok) return ok;
    no_name += !folder.name;
    no_visible += !folder.visible;
  }
  if (colour_names > 0) {
    losses.push_back("the JSON format reads a colour from a layer name that starts like #rrggbb; " +
                     count_text(colour_names, "layer name is", "layer names are") +
                     " read back as a colour and the rest");
  }
  if (no_name > 0) {
    losses.push_back("the JSON format has no layer or folder without a name; " +
                     count_text(no_name, "gets", "get") + " an empty one");
  }
  if (no_visible > 0) {
    losses.push_back("the JSON format has no layer or folder without a visibility flag; " +
                     count_text(no_visible, "is", "are") + " written visible");
  }
  return {};
}

std::expected<void, WriteError> plan_lines(const Track& track, const Options& options, Plan& plan,
                                           std::vector<std::string>& losses) {
  if (track.solid_lines.size() + track.scenery_lines.size() >
      std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(WriteError{"the JSON format numbers at most 4294967295 lines"});
  }
  std::size_t other_sizes = 0;
  for (std::size_t i = 0; i < track.solid_lines.size(); ++i) {
    const SolidLine& line = track.solid_lines[i];
    if (!finite({line.x1, line.y1, line.x2, line.y2, line.multiplier, line.gravity_well_size})) {
      return std::unexpected(not_a_number("solid line", i,
                                          first_bad({line.x1, line.y1, line.x2, line.y2,
                                                     line.multiplier, line.gravity_well_size})));
    }
    other_sizes += !same_value(line.gravity_well_size, track.solid_lines.front().gravity_well_size);
    if (options.compact_lines &&
        (same_value(line.multiplier, 0.0) || fits_array_multiplier(line.multiplier))) {
      ++plan.array_solid;
    }
  }
  if (!track.solid_lines.empty()) {
    const double size = track.solid_lines.front().gravity_well_size;
    if (!same_value(size, default_gravity_well_size)) plan.gravity_well_size = size;
    if (other_sizes > 0) {
      losses.push_back(
          "the JSON format holds one gravity well size per track; " +
          count_text(other_sizes, "line of another size gets", "lines of another size get") + ' ' +
          shortest(size));
    }
  }
  // Scenery lines in "lines" come back before those in "linesArray", and only the former have
  // a width: those up to the last with a width are objects, the rest positional.
  std::size_t widthless_objects = 0;
  for (std::size_t i = 0; i < track.scenery_lines.size(); ++i) {
    const SceneryLine& line = track.scenery_lines[i];
    if (!finite({line.x1, line.y1, line.x2, line.y2, line.width.value_or(0.0)})) {
      return std::unexpected(
          not_a_number("scenery line", i,
                       first_bad({line.x1, line.y1, line.x2, line.y2, line.width.value_or(0.0)})));
    }
    if (line.width) plan.object_scenery = i + 1;
  }
  for (std::size_t i = 0; i < plan.object_scenery; ++i) {
    widthless_objects += !track.scenery_lines[i].width;
  }
  if (widthless_objects > 0) {
    losses.push_back(
        "the JSON format has scenery lines without a width only after all with one; " +
        count_text(widthless_objects, "line without one gets", "lines without one get") + " 1");
  }
  return {};
}

/// Every check and every loss of a write, in one pass over the track and before a byte is made:
/// what `losses` gives, and what `write` decides its output from.
std::expected<void, WriteError> plan_track(const Track& track, const Options& options, Plan& plan,
                                           std::vector<std::string>& losses) {
  if (auto ok = check_text(track.title, "the title", plan); !ok) return ok;
  if (auto ok = check_text(track.artist, "the artist", plan); !ok) return ok;
  if (auto ok = check_text(track.description, "the description", plan); !ok) return ok;
  if (track.audio_filename) losses.emplace_back("the JSON format has no song name; dropped");
  if (track.audio_offset) losses.emplace_back("the JSON format has no song offset; dropped");
  if (auto ok = plan_riders(track, plan, losses); !ok) return ok;
  if (auto ok = plan_layers(track, plan, losses); !ok) return ok;
  return plan_lines(track, options, plan, losses);
}

void write_riders(const Track& track, const Plan& plan, Out& out) {
  if (plan.riders == RiderForm::Default) {
    const Rider& rider = track.riders.front();
    const Vec2 start = *rider.start_position;
    if (!same_value(start.x, 0.0) || !same_value(start.y, 0.0)) {
      out.text(",\n\"startPosition\":");
      out.point(start);
    }
    if (rider.start_velocity->x == 0.0) out.text(",\n\"zeroStart\":true");
    return;
  }
  if (plan.write_offset) {
    out.text(",\n\"startPosition\":");
    out.point(plan.offset);
  }
  out.text(",\n\"riders\":[");
  for (std::size_t i = 0; i < track.riders.size(); ++i) {
    const Rider& rider = track.riders[i];
    if (i > 0) out.ch(',');
    out.text("\n{\"startPosition\":");
    out.point(rider.start_position.value_or(Vec2{}));
    out.text(",\"startVelocity\":");
    out.point(rider.start_velocity.value_or(Vec2{}));
    switch (rider.remountable) {
      case RemountMode::Off:
        break;
      case RemountMode::BoolFlag:
      case RemountMode::Enabled:
        out.text(",\"remountable\":true");
        break;
      case RemountMode::NumberFlag:
        out.text(",\"remountable\":1");
        break;
    }
    out.ch('}');
  }
  out.ch(']');
}

void write_layers(const Track& track, Out& out) {
  if (track.layers.empty() && track.layer_folders.empty()) return;
  out.text(",\n\"layers\":[");
  bool first = true;
  const auto next = [&] {
    if (!first) out.ch(',');
    first = false;
    out.ch('\n');
  };
  for (const Layer& layer : track.layers) {
    next();
    out.text("{\"id\":");
    out.integer(layer.id);
    out.text(",\"name\":");
    if (layer.color) {
      out.string(layer_colour::with_colour_prefix(*layer.color, layer.name.value_or("")));
    } else {
      out.string(layer.name.value_or(""));
    }
    out.text(",\"visible\":");
    out.boolean(layer.visible.value_or(true));
    if (layer.editable) {
      out.text(",\"editable\":");
      out.boolean(*layer.editable);
    }
    if (layer.folder_id) {
      out.text(",\"folderId\":");
      out.integer(*layer.folder_id);
    }
    out.ch('}');
  }
  for (const LayerFolder& folder : track.layer_folders) {
    next();
    out.text("{\"id\":");
    out.integer(folder.id);
    out.text(",\"name\":");
    out.string(folder.name.value_or(""));
    out.text(",\"visible\":");
    out.boolean(folder.visible.value_or(true));
    if (folder.editable) {
      out.text(",\"editable\":");
      out.boolean(*folder.editable);
    }
    // A record with a size is a folder; the size is how many layers it holds.
    std::uint64_t size = 0;
    for (const Layer& layer : track.layers) size += layer.folder_id == folder.id;
    out.text(",\"size\":");
    out.integer(size);
    out.ch('}');
  }
  out.ch(']');
}

void write_endpoints_keyed(Out& out, double x1, double y1, double x2, double y2) {
  out.text(",\"x1\":");
  out.number(x1);
  out.text(",\"y1\":");
  out.number(y1);
  out.text(",\"x2\":");
  out.number(x2);
  out.text(",\"y2\":");
  out.number(y2);
}

void write_endpoints(Out& out, double x1, double y1, double x2, double y2) {
  for (const double value : {x1, y1, x2, y2}) {
    out.ch(',');
    out.number(value);
  }
}

/// The caller's stop and progress, looked at once a chunk of lines.
class Watch {
 public:
  Watch(std::stop_token stop, format_core::Progress* progress)
      : stop_(std::move(stop)), progress_(progress) {}
  /// Reports the bytes written so far; false once a stop was requested.
  bool go_on(const Out& out) {
    if (progress_) progress_->done.store(out.written(), std::memory_order_relaxed);
    stopped_ = stopped_ || stop_.stop_requested() || !out.sink_ok();
    return !stopped_;
  }
  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  std::stop_token stop_;
  format_core::Progress* progress_;
  bool stopped_ = false;
};

/// How many lines one task formats at a time.
constexpr std::size_t items_chunk = std::size_t{1} << 13;
/// The error of a write whose sink took no more: the sink knows why.
constexpr std::string_view sink_failed_text = "the bytes could not be handed on";

/// Writes items [0, count) through `format(out, i)`, each as "\n" and the item and ",", or
/// nothing for an item it skips. A long list is formatted in chunks on every core, each into a
/// buffer of its own that is copied into place in order, so only a few chunks are held at once.
/// Between chunks `watch` hears how far the write is and may stop it.
template <class Format>
void write_items(Out& out, Watch& watch, std::size_t count, std::size_t item_max,
                 const Format& format) {
  constexpr std::size_t chunk = items_chunk;
  const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  // A streaming write holds room for a chunk of items from here; the last byte stays, as it
  // may be the comma after the items of the list before.
  out.hand_on(1);
  if (count <= 2 * chunk || workers == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i % chunk == 0) {
        out.hand_on(1);
        if (!watch.go_on(out)) return;
      }
      format(out, i);
    }
    return;
  }
  struct Formatted {
    format_core::detail::BigArray<char> buffer;
    std::size_t size = 0;
  };
  const auto format_chunk = [&format, count, item_max](std::size_t begin,
                                                       format_core::detail::BigArray<char> buffer) {
    // A chunk's room is about a huge page: one fault, not five hundred, the first time.
    if (!buffer) buffer = format_core::detail::make_big_array<char>(chunk * item_max);
    Out part(buffer.get());
    for (std::size_t i = begin; i < std::min(count, begin + chunk); ++i) format(part, i);
    const auto size = static_cast<std::size_t>(part.at() - buffer.get());
    return Formatted{std::move(buffer), size};
  };
  format_core::format_chunks_in_order<format_core::detail::BigArray<char>>(
      count, chunk, workers, format_chunk,
      [&out](Formatted& done) {
        out.text_made(std::string_view(done.buffer.get(), done.size));
        return std::move(done.buffer);
      },
      [&] { return watch.go_on(out); });
}

void write_lines(const Track& track, const Options& options, const Plan& plan, Out& out,
                 Watch& watch) {
  const auto in_array = [&](const SolidLine& line) {
    return options.compact_lines &&
           (same_value(line.multiplier, 0.0) || fits_array_multiplier(line.multiplier));
  };
  const std::size_t solid_count = track.solid_lines.size();
  const std::size_t solid_objects = solid_count - plan.array_solid;
  // IDs in list order: the reader's sort by ID keeps the order the track has, whichever list
  // a line goes into.
  if (solid_objects + plan.object_scenery > 0) {
    out.text(",\n\"lines\":[");
    write_items(out, watch, solid_count, object_line_max, [&](Out& o, std::size_t id) {
      const SolidLine& line = track.solid_lines[id];
      if (in_array(line)) return;
      o.text("\n{\"id\":");
      o.integer(id);
      // Only +0 makes a standard line: an acceleration line keeps a multiplier of -0 as given.
      const bool standard = same_value(line.multiplier, 0.0);
      o.either(standard, ",\"type\":0", ",\"type\":1");
      write_endpoints_keyed(o, line.x1, line.y1, line.x2, line.y2);
      o.either(line.flipped, ",\"flipped\":true", ",\"flipped\":false");
      o.either(line.left_extended, ",\"leftExtended\":true", ",\"leftExtended\":false");
      o.either(line.right_extended, ",\"rightExtended\":true", ",\"rightExtended\":false");
      if (!standard && !same_value(line.multiplier, 1.0)) {
        o.text(",\"multiplier\":");
        o.number(line.multiplier);
      }
      o.text("},");
    });
    write_items(out, watch, plan.object_scenery, object_line_max, [&](Out& o, std::size_t i) {
      const SceneryLine& line = track.scenery_lines[i];
      o.text("\n{\"id\":");
      o.integer(solid_count + i);
      o.text(",\"type\":2");
      write_endpoints_keyed(o, line.x1, line.y1, line.x2, line.y2);
      if (line.width) {
        o.text(",\"width\":");
        o.number(*line.width);
      }
      o.text("},");
    });
    out.drop_last();  // the comma after the last line
    out.text("\n]");
  }
  const std::size_t scenery_arrays = track.scenery_lines.size() - plan.object_scenery;
  if (plan.array_solid + scenery_arrays == 0) return;
  out.text(",\n\"linesArray\":[");
  if (plan.array_solid > 0) {
    write_items(out, watch, solid_count, array_line_max, [&](Out& o, std::size_t id) {
      const SolidLine& line = track.solid_lines[id];
      if (!in_array(line)) return;
      const bool standard = line.multiplier == 0.0;
      o.either(standard, "\n[0,", "\n[1,");
      o.integer(id);
      write_endpoints(o, line.x1, line.y1, line.x2, line.y2);
      o.ch(',');
      o.ch(static_cast<char>('0' + (line.left_extended ? 1 : 0) + (line.right_extended ? 2 : 0)));
      o.either(line.flipped, ",true", ",false");
      if (!standard && line.multiplier != 1.0) {
        o.text(",0,0,");  // two places the format keeps and the reader skips
        o.integer(static_cast<std::uint64_t>(line.multiplier));
      }
      o.text("],");
    });
  }
  write_items(out, watch, scenery_arrays, array_line_max, [&](Out& o, std::size_t i) {
    const SceneryLine& line = track.scenery_lines[plan.object_scenery + i];
    o.text("\n[2,");
    o.integer(solid_count + plan.object_scenery + i);
    write_endpoints(o, line.x1, line.y1, line.x2, line.y2);
    o.text("],");
  });
  out.drop_last();
  out.text("\n]");
}

/// Writes the track into memory of its own, or through `sink` when there is one: then only the
/// text around the lines and a couple of chunks of them are held at once.
std::expected<format_core::Written, WriteError> write_checked(const Track& track, Options options,
                                                              std::stop_token stop,
                                                              format_core::Progress* progress,
                                                              ByteSink* sink) {
  format_core::Written written;
  Plan plan;
  if (auto ok = plan_track(track, options, plan, written.losses); !ok) {
    return std::unexpected(ok.error());
  }

  const std::size_t solid_objects = track.solid_lines.size() - plan.array_solid;
  const std::size_t scenery_arrays = track.scenery_lines.size() - plan.object_scenery;
  const std::size_t lines_most = (solid_objects + plan.object_scenery) * object_line_max +
                                 (plan.array_solid + scenery_arrays) * array_line_max;
  const std::size_t around_lines_most = 1024 + format_core::json_string_size_max(plan.text_size) +
                                        (track.riders.size() + 1) * (4 * shortest_size_max + 64) +
                                        (track.layers.size() + track.layer_folders.size()) * 128;
  bool stopped = false;
  bool sink_failed = false;
  const auto write_all = [&](Out& out) {
    Watch watch(stop, progress);
    out.ch('{');
    bool first = true;
    const auto key = [&](std::string_view name) {
      out.text(first ? "\"" : ",\n\"");
      first = false;
      out.text(name);
      out.text("\":");
    };
    const auto text = [&](std::string_view name, const std::optional<std::string>& value) {
      if (!value) return;
      key(name);
      out.string(*value);
    };
    text("label", track.title);
    text("creator", track.artist);
    text("description", track.description);
    if (track.duration) {
      key("duration");
      out.integer(*track.duration);
    }
    key("version");
    out.string(format_core::grid_version_text(track.grid_version));
    write_riders(track, plan, out);
    write_layers(track, out);
    if (plan.gravity_well_size) {
      out.text(",\n\"gravityWellSize\":");
      out.number(*plan.gravity_well_size);
    }
    write_lines(track, options, plan, out, watch);
    out.text("}\n");
    out.hand_on();
    sink_failed = !out.sink_ok();
    stopped = watch.stopped();
    if (!stopped) watch.go_on(out);
  };
  if (!sink) {
    format_core::fill_bytes(written.bytes, around_lines_most + lines_most, [&](char* data) {
      Out out(data);
      write_all(out);
      return out.at();
    });
  } else {
    const std::size_t held_most =
        around_lines_most + 1024 + (items_chunk + 2) * std::max(object_line_max, array_line_max);
    const auto held = format_core::detail::make_big_array<char>(held_most);
    Out out(held.get(), sink);
    write_all(out);
  }
  if (sink_failed) return std::unexpected(WriteError{std::string(sink_failed_text)});
  if (stopped) return std::unexpected(WriteError{std::string(format_core::write_cancelled)});
  return written;
}

}  // namespace

std::expected<format_core::Written, WriteError> write(const Track& track, Options options,
                                                      std::stop_token stop,
                                                      format_core::Progress* progress) {
  return format_core::out_of_memory_as_error(
      [&] { return write_checked(track, options, std::move(stop), progress, nullptr); });
}

std::expected<std::vector<std::string>, WriteError> losses(const Track& track, Options options) {
  return format_core::out_of_memory_as_error(
      [&]() -> std::expected<std::vector<std::string>, WriteError> {
        Plan plan;
        std::vector<std::string> lost;
        if (auto ok = plan_track(track, options, plan, lost); !ok) {
          return std::unexpected(ok.error());
        }
        return lost;
      });
}

std::expected<format_core::Written, WriteError> write_to(ByteSink& sink, const Track& track,
                                                         Options options, std::stop_token stop,
                                                         format_core::Progress* progress) {
  return format_core::out_of_memory_as_error(
      [&] { return write_checked(track, options, std::move(stop), progress, &sink); });
}

}  // namespace zandolo::format_json::writer
