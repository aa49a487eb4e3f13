#include "track_assembly.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "layer_colour.hpp"
#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_core/detail/key_order.hpp"

namespace zandolo::format_json::track_assembly {
namespace {

using format_core::GridVersion;
using format_core::LayerBuilder;
using format_core::LayerFolderBuilder;
using format_core::RemountMode;
using format_core::Rider;
using format_core::SceneryLine;
using format_core::SolidLine;
using format_core::Track;
using format_core::Vec2;
using format_core::detail::advise_huge_pages;
using format_core::detail::KeyedPosition;
using format_core::detail::make_big_array;
using format_core::detail::radix_sort_by_key;
using schema::FaultyBool;

JsonReadError with_text(JsonReadError::Kind kind, std::string text) {
  JsonReadError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}

JsonReadError integer_range_error() {
  JsonReadError error;
  error.other.kind = JsonOtherError::Kind::IntegerRange;
  return error;
}

/// "#ff0080Ground": the layer colour travels in front of its name.
void split_colour(std::string name, LayerBuilder& layer) {
  if (const auto colour = layer_colour::colour_prefix(name)) {
    layer.color = *colour;
    name.erase(0, layer_colour::prefix_size);
  }
  layer.set_name(std::move(name));
}

RemountMode remount_mode(const std::optional<FaultyBool>& remountable) {
  if (!remountable) return RemountMode::Off;
  if (!remountable->is_number) return remountable->flag ? RemountMode::BoolFlag : RemountMode::Off;
  return remountable->number != 0 ? RemountMode::NumberFlag : RemountMode::Off;
}

/// Puts the lines in the order the sorted keys give, moving each line once: place k takes the
/// line at order[k].position. A place is marked done by pointing its key at itself.
template <class Position>
void apply_order(std::vector<SolidLine>& lines, std::span<KeyedPosition<Position>> order) {
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k].position == k) continue;
    const SolidLine held = lines[k];
    std::size_t at = k;
    for (;;) {
      const std::size_t from = order[at].position;
      order[at].position = static_cast<Position>(at);
      if (from == k) {
        lines[at] = held;
        break;
      }
      lines[at] = lines[from];
      at = from;
    }
  }
}

using Key = KeyedPosition<std::uint32_t>;

/// The ID above the position: no two lines share one, and in their order lines of one ID keep
/// their file order.
std::uint64_t whole(const Key& key) { return std::uint64_t{key.key} << 32 | key.position; }

/// Sorts by `whole`, most significant byte first, in place: unlike a radix sort from the least
/// significant byte it needs no second list of keys, which would sit beside the whole track at
/// the top of the read's memory. Not stable, and need not be: no two keys are equal.
void sort_in_place(std::span<Key> keys, int shift) {
  for (;;) {
    if (keys.size() <= 32 || shift < 0) {
      for (std::size_t i = 1; i < keys.size(); ++i) {
        const Key held = keys[i];
        std::size_t at = i;
        for (; at > 0 && whole(keys[at - 1]) > whole(held); --at) keys[at] = keys[at - 1];
        keys[at] = held;
      }
      return;
    }
    const auto digit = [shift](const Key& key) { return (whole(key) >> shift) & 0xFF; };
    std::array<std::size_t, 256> count{};
    for (const Key& key : keys) ++count[digit(key)];
    if (count[digit(keys[0])] == keys.size()) {  // one digit for all: on to the next byte
      shift -= 8;
      continue;
    }
    std::array<std::size_t, 256> next{}, end{};
    for (std::size_t b = 0, sum = 0; b < 256; ++b) {
      next[b] = sum;
      sum += count[b];
      end[b] = sum;
    }
    // Each key goes straight to its digit's part, the one it displaces on from there.
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] < end[b]) {
        Key moving = keys[next[b]];
        for (std::size_t d = digit(moving); d != b; d = digit(moving)) {
          std::swap(moving, keys[next[d]++]);
        }
        keys[next[b]++] = moving;
      }
    }
    for (std::size_t b = 0, begin = 0; b < 256; begin += count[b], ++b) {
      if (count[b] > 1) sort_in_place(keys.subspan(begin, count[b]), shift - 8);
    }
    return;
  }
}

/// Sorts the lines, in file order now, by the IDs in `ids` (read in that same order).
template <class Position>
void sort_by_id(std::vector<SolidLine>& lines, line_lists::LineLists& first,
                line_lists::LineLists& second) {
  const std::size_t count = lines.size();
  auto keys = make_big_array<KeyedPosition<Position>>(count);
  std::size_t i = 0;
  std::uint32_t largest = 0;
  const auto add_key = [&](std::uint32_t id) {
    keys[i] = {id, static_cast<Position>(i)};
    largest = std::max(largest, id);
    ++i;
  };
  first.ids.drain(add_key);
  second.ids.drain(add_key);
  if constexpr (std::is_same_v<Position, std::uint32_t>) {
    const int top = std::bit_width(std::uint64_t{largest} << 32 | (count - 1)) - 1;
    sort_in_place(std::span(keys.get(), count), top / 8 * 8);
    apply_order(lines, std::span(keys.get(), count));
    return;
  }
  auto scratch = make_big_array<KeyedPosition<Position>>(count);
  const auto order =
      radix_sort_by_key(std::span(keys.get(), count), std::span(scratch.get(), count));
  // The other buffer goes before the lines move.
  if (order.data() == keys.get())
    scratch.reset();
  else
    keys.reset();
  apply_order(lines, order);
}

}  // namespace

void TrackAssembly::add_line(const schema::LineFields& l) {
  if (l.type >= 3) {
    if (!line_type_error_) line_type_error_ = std::to_string(l.type);
    return;
  }
  add_object_line(objects_, l);
}

void TrackAssembly::add_array_line(const schema::ArrayLine& a, std::uint8_t kind) {
  add_compact_line(compact_, a, kind);
}

void TrackAssembly::add_layer(schema::LayerFields&& l) {
  if (l.size) {
    LayerFolderBuilder folder(l.id);
    folder.set_name(std::move(l.name));
    folder.visible = l.visible;
    folder.editable = l.editable;
    builder_.layer_folders.push_back(std::move(folder).build());
    return;
  }
  LayerBuilder layer(l.id);
  layer.visible = l.visible;
  layer.editable = l.editable;
  if (l.folder_id && l.folder_id->valid)
    layer.folder_id = static_cast<std::uint32_t>(l.folder_id->value);
  split_colour(std::move(l.name), layer);
  builder_.layers.push_back(std::move(layer).build());
}

void TrackAssembly::check_trigger(const schema::TriggerFields& t) {
  if (trigger_error_) return;
  if (t.trigger_type == 0) return;
  if (t.trigger_type >= 3) {
    trigger_error_ =
        with_text(JsonReadError::Kind::UnsupportedTriggerType, std::to_string(t.trigger_type));
    return;
  }
  // Type 1 checks the background colours, type 2 the line colours, each red, green, blue.
  const std::size_t first = t.trigger_type == 1 ? 0 : 3;
  for (std::size_t i = first; i < first + 3; ++i) {
    const auto& colour = t.*schema::trigger_colours[i].value;
    if (!colour || !colour->valid) {
      trigger_error_ = with_text(JsonReadError::Kind::InvalidTriggerFormat, schema::debug_text(t));
      return;
    }
    if (colour->value > 0xFF) {
      trigger_error_ = integer_range_error();
      return;
    }
  }
}

/// The lines of one kind from both lists into `into`, "lines" before "linesArray": taken over
/// as they stand when one list holds them all in its whole part, else each written once.
template <class Line, class Whole, class Chunked, class Fix>
void gather(std::vector<Line>& into, Whole whole, Chunked chunked, line_lists::LineLists& first,
            line_lists::LineLists& second, Fix fix) {
  const std::size_t count = (first.*whole).size() + (first.*chunked).size() +
                            (second.*whole).size() + (second.*chunked).size();
  for (line_lists::LineLists* lists : {&first, &second}) {
    if ((lists->*whole).size() == count) {
      into = std::move(lists->*whole);
      for (Line& line : into) fix(line);
      return;
    }
  }
  into.reserve(count);
  advise_huge_pages(into.data(), count * sizeof(Line));
  const auto add = [&](const Line& line) {
    into.push_back(line);
    fix(into.back());
  };
  for (line_lists::LineLists* lists : {&first, &second}) {
    // Copied 256 KiB at a time, each part given back once it is copied.
    const std::vector<Line>& lines = lists->*whole;
    constexpr std::size_t batch = (std::size_t{256} << 10) / sizeof(Line);
    std::size_t released = 0;
    for (std::size_t from = 0; from < lines.size(); from += batch) {
      const std::size_t to = std::min(lines.size(), from + batch);
      for (std::size_t i = from; i < to; ++i) add(lines[i]);
      released = line_lists::give_back_read(lines.data(), released, to * sizeof(Line));
    }
    std::vector<Line>().swap(lists->*whole);
    (lists->*chunked).drain(add);
  }
}

/// Sorted by line ID, unsigned and stable, each line written once into the track. Ties keep
/// file order, all of "lines" before all of "linesArray". The lines go into the track in file
/// order first and are then put in place, so the read lists, the keys and the track's list are
/// never all whole in memory at once.
void TrackAssembly::write_solid_lines(double gravity_well_size) {
  const std::size_t from_objects = objects_.ids.size();
  const std::size_t count = from_objects + compact_.ids.size();
  const auto id_at = [&](std::size_t i) {
    return i < from_objects ? objects_.ids[i] : compact_.ids[i - from_objects];
  };
  bool sorted = true;
  for (std::size_t i = 1; i < count && sorted; ++i) sorted = id_at(i - 1) <= id_at(i);

  auto& lines = builder_.solid_lines;
  // Lines are read with the default well; a whole list taken over is only walked for another.
  const bool other_well = gravity_well_size != format_core::default_gravity_well_size;
  gather(lines, &line_lists::LineLists::solid_whole, &line_lists::LineLists::solid, objects_,
         compact_, [&](SolidLine& line) {
           if (other_well) line.gravity_well_size = gravity_well_size;
         });
  if (sorted) return;
  if (count <= std::numeric_limits<std::uint32_t>::max()) {
    sort_by_id<std::uint32_t>(lines, objects_, compact_);
  } else {
    sort_by_id<std::uint64_t>(lines, objects_, compact_);
  }
}

std::expected<Track, JsonReadError> TrackAssembly::finish(schema::TrackFields&& track,
                                                          const std::stop_token& stop) {
  const std::string& version = *track.version;  // required: a clean parse has it
  GridVersion grid;
  if (version == "6.0") {
    grid = GridVersion::V6_0;
  } else if (version == "6.1") {
    grid = GridVersion::V6_1;
  } else if (version == "6.2") {
    grid = GridVersion::V6_2;
  } else {
    return std::unexpected(with_text(JsonReadError::Kind::UnsupportedGridVersion, version));
  }
  if (line_type_error_)
    return std::unexpected(with_text(JsonReadError::Kind::UnsupportedLineType, *line_type_error_));
  for (const auto colour : schema::track_colours)
    if (const auto& value = track.*colour; value && *value > 0xFF)
      return std::unexpected(integer_range_error());
  if (trigger_error_) return std::unexpected(std::move(*trigger_error_));

  if (stop.stop_requested()) {
    JsonReadError error;
    error.other.kind = JsonOtherError::Kind::Cancelled;
    return std::unexpected(std::move(error));
  }
  // Nothing below can fail but for memory.
  builder_.grid_version = grid;
  // "lines" before "linesArray", wherever each stands in the file.
  gather(builder_.scenery_lines, &line_lists::LineLists::scenery_whole,
         &line_lists::LineLists::scenery, objects_, compact_, [](SceneryLine&) {});
  write_solid_lines(track.gravity_well_size.value_or(format_core::default_gravity_well_size));

  const schema::V2 offset = track.start_position.value_or(schema::V2{});
  if (!track.riders_given) {
    const Vec2 velocity =
        track.zero_start.value_or(false) ? Vec2{0.0, 0.0} : format_core::default_start_velocity;
    builder_.riders.push_back(Rider{Vec2{offset.x, offset.y}, velocity, RemountMode::Enabled});
  } else {
    builder_.riders.reserve(riders_.size());
    for (const schema::RiderFields& rider : riders_) {
      builder_.riders.push_back(Rider{
          Vec2{rider.start_position.x + offset.x, rider.start_position.y + offset.y},
          Vec2{rider.start_velocity.x, rider.start_velocity.y}, remount_mode(rider.remountable)});
    }
  }
  if (track.label) builder_.set_title(std::move(*track.label));
  if (track.creator) builder_.set_artist(std::move(*track.creator));
  if (track.description) builder_.set_description(std::move(*track.description));
  builder_.duration = track.duration;
  return std::move(builder_).build();
}

}  // namespace zandolo::format_json::track_assembly
