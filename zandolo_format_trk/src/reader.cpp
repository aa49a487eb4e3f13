#include "zandolo/format_trk/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "layout.hpp"
#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_core/detail/key_order.hpp"
#include "zandolo/format_trk/detail/numbers.hpp"

namespace zandolo::format_trk::reader {
namespace {

using format_core::SceneryLine;
using format_core::SolidLine;
using format_core::TrackBuilder;
using format_core::detail::advise_huge_pages;
using format_core::detail::BigArray;
using format_core::detail::KeyedPosition;
using format_core::detail::make_big_array;
using format_core::detail::radix_sort_by_key;
using Kind = TrkReadError::Kind;
using OtherKind = TrkOtherError::Kind;
using Failure = std::unexpected<TrkReadError>;

using namespace layout;

Failure end_of_data() { return Failure(TrkReadError::end_of_data()); }
Failure cancelled() { return Failure(TrkReadError::other_error(OtherKind::Cancelled)); }

/// Line records between two looks at the stop flag: a millisecond or two of work.
constexpr std::size_t lines_per_stop_check = std::size_t{1} << 16;

/// The caller's stop and progress. The pass that checks every record counts as the first half
/// of the bytes, decoding as the second.
struct Watch {
  const std::stop_token& stop;
  format_core::Progress* progress;
  std::size_t file_size;

  /// Raises the progress to `share` of the file (0 to 1); false once a stop was requested.
  bool go_on(double share) const {
    if (progress) {
      progress->done.store(static_cast<std::uint64_t>(share * static_cast<double>(file_size)),
                           std::memory_order_relaxed);
    }
    return !stop.stop_requested();
  }
};
Failure fail(Kind kind, std::string text) {
  return Failure(TrkReadError::with_text(kind, std::move(text)));
}
Failure fail_number(OtherKind kind, std::string_view text) {
  return Failure(TrkReadError::number(kind, std::string(text)));
}

template <class Unsigned>
Unsigned load(const std::byte* at) {
  Unsigned value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
  return value;
}
std::uint8_t load_u8(const std::byte* at) { return std::to_integer<std::uint8_t>(*at); }
double load_f64(const std::byte* at) { return std::bit_cast<double>(load<std::uint64_t>(at)); }

/// Walks the file front to back; every read checks the bytes left first.
class Cursor {
 public:
  explicit Cursor(std::span<const std::byte> bytes) : bytes_(bytes) {}
  [[nodiscard]] std::size_t left() const { return bytes_.size() - position_; }
  [[nodiscard]] std::size_t position() const { return position_; }
  [[nodiscard]] std::optional<std::span<const std::byte>> take(std::size_t count) {
    if (left() < count) return std::nullopt;
    const auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }
  template <class Unsigned>
  [[nodiscard]] std::optional<Unsigned> read() {
    const auto taken = take(sizeof(Unsigned));
    if (!taken) return std::nullopt;
    return load<Unsigned>(taken->data());
  }
  [[nodiscard]] std::optional<double> read_f64() {
    const auto bits = read<std::uint64_t>();
    if (!bits) return std::nullopt;
    return std::bit_cast<double>(*bits);
  }
  void skip_to(std::size_t position) { position_ = position; }

 private:
  std::span<const std::byte> bytes_;
  std::size_t position_ = 0;
};

std::expected<std::string_view, TrkReadError> read_text(Cursor& cursor, std::size_t length) {
  const auto bytes = cursor.take(length);
  if (!bytes) return end_of_data();
  if (const auto error = format_core::find_utf8_error(*bytes))
    return Failure(TrkReadError::utf8(*error));
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::string hex_list(std::span<const std::byte> bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    const auto byte = load_u8(&bytes[i]);
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
  return out + ']';
}

/// Every separator replaced by ",": how a text that split into the wrong number of parts is shown.
std::string joined_with_commas(std::string_view text, std::string_view separator) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(separator, at);
    out += text.substr(at, next - at);
    if (next == std::string_view::npos) return out;
    out += ',';
    at = next + separator.size();
  }
}

/// The pieces of `text` between separators, empty ones skipped.
class Pieces {
 public:
  Pieces(std::string_view text, char separator) : rest_(text), separator_(separator) {}
  std::optional<std::string_view> next() {
    while (!rest_.empty()) {
      const std::size_t end = std::min(rest_.find(separator_), rest_.size());
      const std::string_view piece = rest_.substr(0, end);
      rest_.remove_prefix(std::min(end + 1, rest_.size()));
      if (!piece.empty()) return piece;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
  char separator_;
};

struct Features {
  bool grid_6_1 = false;
  bool song_info = false;
  bool red_multiplier = false;
  bool scenery_width = false;
  bool ignorable_trigger = false;
  bool zero_start = false;
  bool remount = false;
};

Features parse_features(std::string_view text) {
  Features features;
  Pieces names(text, feature_separator);
  while (const auto name = names.next()) {
    if (*name == feature_grid_6_1)
      features.grid_6_1 = true;
    else if (*name == feature_song_info)
      features.song_info = true;
    else if (*name == feature_red_multiplier)
      features.red_multiplier = true;
    else if (*name == feature_scenery_width)
      features.scenery_width = true;
    else if (*name == feature_ignorable_trigger)
      features.ignorable_trigger = true;
    else if (*name == feature_zero_start)
      features.zero_start = true;
    else if (*name == feature_remount)
      features.remount = true;
  }
  return features;
}

/// Seven bits a byte, lowest first. Fails as soon as the length can no longer fit in the bytes
/// left, so neither a huge length nor an endless run of continuation bytes can overflow.
std::expected<std::size_t, TrkReadError> read_song_info_length(Cursor& cursor) {
  std::uint64_t length = 0;
  unsigned shift = 0;
  for (;;) {
    const auto byte = cursor.read<std::uint8_t>();
    if (!byte) return end_of_data();
    const std::uint64_t group = *byte & 0x7F;
    if (group != 0) {
      if (shift >= 64 || ((group << shift) >> shift) != group) return end_of_data();
      length |= group << shift;
    }
    if (length > cursor.left()) return end_of_data();
    if ((*byte & 0x80) == 0) return static_cast<std::size_t>(length);
    if (shift < 64) shift += 7;
  }
}

std::expected<void, TrkReadError> read_song_info(Cursor& cursor, TrackBuilder& builder) {
  const auto length = read_song_info_length(cursor);
  if (!length) return Failure(length.error());
  const auto text = read_text(cursor, *length);
  if (!text) return Failure(text.error());
  const std::size_t split = text->find("\r\n");
  if (split == std::string_view::npos || text->find("\r\n", split + 2) != std::string_view::npos) {
    return fail(Kind::InvalidSongFormat, joined_with_commas(*text, "\r\n"));
  }
  const std::string_view offset_text = text->substr(split + 2);
  const auto offset = detail::parse_f64(offset_text);
  if (!offset) return fail_number(OtherKind::FloatParse, offset_text);
  builder.set_audio_filename(std::string(text->substr(0, split))).audio_offset = -*offset;
  return {};
}

std::expected<void, TrkReadError> check_float(std::string_view text, bool wide) {
  const bool parsed =
      wide ? detail::parse_f64(text).has_value() : detail::parse_f32(text).has_value();
  if (!parsed) return fail_number(OtherKind::FloatParse, text);
  return {};
}

std::expected<void, TrkReadError> check_int(std::string_view text, std::int32_t low,
                                            std::int32_t high) {
  const auto value = detail::parse_i32(text);
  if (!value) return fail_number(OtherKind::IntegerParse, text);
  if (*value < low || *value > high) return fail_number(OtherKind::IntegerRange, text);
  return {};
}

std::expected<void, TrkReadError> check_colour(std::string_view text) {
  return check_int(text, 0, 255);
}
std::expected<void, TrkReadError> check_frame(std::string_view text) {
  return check_int(text, 0, std::numeric_limits<std::int32_t>::max());
}

/// One trigger: a type, then its fields checked in order; extra fields are ignored.
std::expected<void, TrkReadError> check_trigger(std::string_view trigger) {
  Pieces fields(trigger, ':');
  const auto type = fields.next();
  if (!type) return Failure(TrkReadError{Kind::EmptyTriggerData, {}, {}});
  using Check = std::expected<void, TrkReadError> (*)(std::string_view);
  static constexpr Check zoom_fields[] = {
      [](std::string_view text) { return check_float(text, false); }, check_frame, check_frame};
  static constexpr Check colour_fields[] = {check_colour, check_colour, check_colour, check_frame,
                                            check_frame};
  std::span<const Check> checks;
  if (*type == "0")
    checks = zoom_fields;
  else if (*type == "1" || *type == "2")
    checks = colour_fields;
  else
    return fail(Kind::UnsupportedTriggerType, std::string(*type));
  for (const Check check : checks) {
    const auto field = fields.next();
    if (!field) return fail(Kind::InvalidTriggerData, std::string(trigger));
    if (auto checked = check(*field); !checked) return checked;
  }
  return {};
}

/// The section after the lines. Only the gravity well size reaches the track; every other known
/// key is checked so that a damaged value fails the read, then dropped.
std::expected<std::optional<double>, TrkReadError> read_metadata(Cursor& cursor,
                                                                 const std::stop_token& stop) {
  const auto tag = cursor.take(4);
  if (!tag) return end_of_data();
  if (!std::equal(tag->begin(), tag->end(), std::as_bytes(std::span(meta_tag)).begin())) {
    return fail(Kind::InvalidMagicNumber, hex_list(*tag));
  }
  const auto count = cursor.read<std::uint16_t>();
  if (!count) return end_of_data();
  std::optional<double> gravity_well_size;
  for (unsigned i = 0; i < *count; ++i) {
    if (stop.stop_requested()) return cancelled();  // an entry holds up to 64 KiB of triggers
    const auto length = cursor.read<std::uint16_t>();
    if (!length) return end_of_data();
    const auto entry = read_text(cursor, *length);
    if (!entry) return Failure(entry.error());
    const std::size_t equals = entry->find('=');
    if (equals == std::string_view::npos ||
        entry->find('=', equals + 1) != std::string_view::npos) {
      return fail(Kind::InvalidKeyValue, joined_with_commas(*entry, "="));
    }
    const std::string_view key = entry->substr(0, equals);
    const std::string_view value = entry->substr(equals + 1);
    std::expected<void, TrkReadError> checked;
    if (key == gravity_well_size_key) {
      const auto size = detail::parse_f64(value);
      if (!size) return fail_number(OtherKind::FloatParse, value);
      gravity_well_size = *size;  // the last one counts
    } else if (key == "STARTZOOM" || key == "XGRAVITY" || key == "YGRAVITY") {
      checked = check_float(value, false);
    } else if (key == "BGCOLORR" || key == "BGCOLORG" || key == "BGCOLORB" || key == "LINECOLORR" ||
               key == "LINECOLORG" || key == "LINECOLORB") {
      checked = check_colour(value);
    } else if (key == "TRIGGERS") {
      Pieces triggers(value, '&');
      while (const auto trigger = triggers.next()) {
        if (checked = check_trigger(*trigger); !checked) break;
      }
    }
    if (!checked) return Failure(checked.error());
  }
  return gravity_well_size;  // whatever follows the last entry is not ours to judge
}

/// What the first pass learns about the line records without writing a single line: each
/// solid line's ID and record offset from the front of `records`, each scenery record's offset
/// from the back, so one array sized from the bytes holds both.
template <class Offset>
struct LineIndex {
  BigArray<KeyedPosition<Offset>> records;
  std::size_t capacity = 0;
  std::size_t solid_count = 0;
  std::size_t scenery_count = 0;

  [[nodiscard]] std::span<KeyedPosition<Offset>> solid() { return {records.get(), solid_count}; }
  [[nodiscard]] Offset scenery_offset(std::size_t i) const {
    return records[capacity - 1 - i].position;
  }
};

/// Where a checked solid record keeps its endpoints. Arithmetic rather than branches: the
/// flags of neighbouring lines differ at random.
std::size_t solid_endpoints_at(const std::byte* record, const Features& features) {
  const std::uint8_t flags = load_u8(record);
  std::size_t at =
      1 + std::size_t{(flags & kind_mask) == acceleration_kind && features.red_multiplier};
  if (features.ignorable_trigger) at += 1 + 6 * std::size_t{load_u8(record + at) == 1};
  return at + line_id_size +
         extension_size * std::size_t{(flags & (left_extended_bit | right_extended_bit)) != 0};
}

/// First pass over the line records: checks every record in file order and indexes it.
template <class Offset>
std::expected<LineIndex<Offset>, TrkReadError> index_lines(std::span<const std::byte> records,
                                                           std::uint32_t count,
                                                           const Features& features,
                                                           const Watch& watch,
                                                           std::size_t& consumed) {
  LineIndex<Offset> index;
  // The count is only a claim: no more records than the bytes can hold get room.
  index.capacity = std::min<std::size_t>(count, records.size() / smallest_scenery_record);
  index.records = make_big_array<KeyedPosition<Offset>>(index.capacity);
  const std::byte* const begin = records.data();
  const std::size_t size = records.size();
  const std::size_t scenery_size = smallest_scenery_record + (features.scenery_width ? 1 : 0);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i % lines_per_stop_check == 0 &&
        !watch.go_on(0.5 * static_cast<double>(at) / static_cast<double>(size))) {
      return cancelled();
    }
    if (at == size) return end_of_data();
    const std::byte* record = begin + at;
    const std::size_t left = size - at;
    const std::uint8_t flags = load_u8(record);
    const std::uint8_t kind = flags & kind_mask;
    // Every record takes at least smallest_scenery_record bytes, so both ends stay apart.
    if (kind == scenery_kind) {
      if (left < scenery_size) return end_of_data();
      index.records[index.capacity - 1 - index.scenery_count++].position = static_cast<Offset>(at);
      at += scenery_size;
      continue;
    }
    if (kind > acceleration_kind) return fail(Kind::UnsupportedLineType, std::to_string(kind));
    std::size_t field = 1;
    if (kind == acceleration_kind && features.red_multiplier) ++field;
    if (features.ignorable_trigger) {
      if (left < field + 1) return end_of_data();
      if (load_u8(record + field++) == 1) {
        if (left < field + 6) return end_of_data();
        const auto second = static_cast<std::int16_t>(load<std::uint16_t>(record + field + 4));
        if (second < 0) return fail_number(OtherKind::IntegerRange, std::to_string(second));
        field += 6;
      }
    }
    if (left < field + line_id_size) return end_of_data();
    const std::uint32_t id = load<std::uint32_t>(record + field);
    field += line_id_size;
    if (flags & (left_extended_bit | right_extended_bit)) field += extension_size;
    field += endpoints_size;
    if (left < field) return end_of_data();
    index.records[index.solid_count++] = {id, static_cast<Offset>(at)};
    at += field;
  }
  consumed = at;
  return index;
}

SolidLine decode_solid(const std::byte* record, const Features& features,
                       double gravity_well_size) {
  const std::uint8_t flags = load_u8(record);
  const bool acceleration = (flags & kind_mask) == acceleration_kind;
  const double multiplier =
      features.red_multiplier ? static_cast<double>(load_u8(record + 1)) : 1.0;
  const std::byte* ends = record + solid_endpoints_at(record, features);
  return SolidLine{
      .x1 = load_f64(ends),
      .y1 = load_f64(ends + 8),
      .x2 = load_f64(ends + 16),
      .y2 = load_f64(ends + 24),
      .gravity_well_size = gravity_well_size,
      .multiplier = acceleration ? multiplier : 0.0,
      .flipped = (flags & flipped_bit) != 0,
      .left_extended = (flags & left_extended_bit) != 0,
      .right_extended = (flags & right_extended_bit) != 0,
  };
}

/// Second pass over records the first pass checked: each line is written once, straight into
/// the track's list, solid lines in ID order. False when stopped.
template <class Offset>
bool decode_lines(std::span<const std::byte> records, LineIndex<Offset>& index,
                  const Features& features, double gravity_well_size, const Watch& watch,
                  TrackBuilder& builder) {
  using Entry = KeyedPosition<Offset>;
  auto& scenery = builder.scenery_lines;
  scenery.reserve(index.scenery_count);
  advise_huge_pages(scenery.data(), index.scenery_count * sizeof(SceneryLine));
  for (std::size_t i = 0; i < index.scenery_count; ++i) {
    // Scenery records lie scattered among the solid ones, too irregular for the hardware to
    // guess: fetching a few ahead took this loop from 3.8 to 2.1 ms on the benchmark track.
    constexpr std::size_t ahead = 16;
    if (i + ahead < index.scenery_count) {
      __builtin_prefetch(records.data() + index.scenery_offset(i + ahead));
    }
    const std::byte* ends = records.data() + index.scenery_offset(i) + 1;
    double width = 1.0;
    if (features.scenery_width) width = load_u8(ends++) / width_scale;
    scenery.push_back(SceneryLine{
        .width = width,
        .x1 = load_f64(ends),
        .y1 = load_f64(ends + 8),
        .x2 = load_f64(ends + 16),
        .y2 = load_f64(ends + 24),
    });
  }

  // Each of these steps takes a few milliseconds on a million lines: the flag is looked at
  // between them.
  if (!watch.go_on(0.6)) return false;
  auto scratch = make_big_array<Entry>(index.solid_count);
  // Radix sorting the small (ID, offset) pairs beat std::stable_sort 3 to 1 on the benchmark
  // track; it is stable, so equal IDs keep their file order.
  const std::span<const Entry> order =
      radix_sort_by_key(index.solid(), std::span(scratch.get(), index.solid_count));
  // Only the sorted pairs are needed now: the other buffer goes before the largest list grows.
  if (order.data() == index.records.get())
    scratch.reset();
  else
    index.records.reset();

  auto& solid = builder.solid_lines;
  solid.reserve(index.solid_count);
  advise_huge_pages(solid.data(), index.solid_count * sizeof(SolidLine));
  if (!watch.go_on(0.7)) return false;
  for (const Entry& entry : order) {
    solid.push_back(decode_solid(records.data() + entry.position, features, gravity_well_size));
  }
  return true;
}

/// The line records, the metadata after them and the lines decoded; Offset is wide enough for
/// any position in `records`.
template <class Offset>
std::expected<void, TrkReadError> read_lines_and_metadata(
    Cursor& cursor, std::span<const std::byte> bytes, std::uint32_t count, const Features& features,
    const Watch& watch, TrackBuilder& builder) {
  const auto records = bytes.subspan(cursor.position());
  std::size_t consumed = 0;
  auto index = index_lines<Offset>(records, count, features, watch, consumed);
  if (!index) return Failure(index.error());
  cursor.skip_to(cursor.position() + consumed);

  // The metadata comes before decoding so that each solid line is written once, with its
  // final gravity well size.
  std::optional<double> gravity_well_size;
  if (cursor.left() > 0) {
    auto metadata = read_metadata(cursor, watch.stop);
    if (!metadata) return Failure(metadata.error());
    gravity_well_size = *metadata;
  }
  if (!decode_lines(records, *index, features,
                    gravity_well_size.value_or(format_core::default_gravity_well_size), watch,
                    builder)) {
    return cancelled();
  }
  return {};
}

std::expected<format_core::Track, TrkReadError> read_track(std::span<const std::byte> bytes,
                                                           const Watch& watch) {
  TrackBuilder builder;
  Cursor cursor(bytes);

  const auto found_magic = cursor.take(4);
  if (!found_magic) return end_of_data();
  if (!std::equal(found_magic->begin(), found_magic->end(),
                  std::as_bytes(std::span(magic)).begin())) {
    return fail(Kind::InvalidMagicNumber, hex_list(*found_magic));
  }
  const auto version = cursor.read<std::uint8_t>();
  if (!version) return end_of_data();
  if (*version > newest_version)
    return fail(Kind::UnsupportedTrackVersion, std::to_string(*version));

  const auto features_length = cursor.read<std::uint16_t>();
  if (!features_length) return end_of_data();
  const auto feature_text = read_text(cursor, *features_length);
  if (!feature_text) return Failure(feature_text.error());
  const Features features = parse_features(*feature_text);
  builder.grid_version =
      features.grid_6_1 ? format_core::GridVersion::V6_1 : format_core::GridVersion::V6_2;

  if (features.song_info) {
    if (auto song = read_song_info(cursor, builder); !song) return Failure(song.error());
  }

  const auto start_x = cursor.read_f64();
  if (!start_x) return end_of_data();
  const auto start_y = cursor.read_f64();
  if (!start_y) return end_of_data();
  const auto count = cursor.read<std::uint32_t>();
  if (!count) return end_of_data();

  // Offsets of 32 bits halve the memory of the sort; only a file past 4 GiB needs wider ones.
  const bool narrow = cursor.left() <= std::numeric_limits<std::uint32_t>::max();
  const auto lines =
      narrow
          ? read_lines_and_metadata<std::uint32_t>(cursor, bytes, *count, features, watch, builder)
          : read_lines_and_metadata<std::uint64_t>(cursor, bytes, *count, features, watch, builder);
  if (!lines) return Failure(lines.error());

  builder.riders.push_back(format_core::Rider{
      .start_position = format_core::Vec2{*start_x, *start_y},
      .start_velocity =
          features.zero_start ? format_core::Vec2{0.0, 0.0} : format_core::default_start_velocity,
      .remountable =
          features.remount ? format_core::RemountMode::Enabled : format_core::RemountMode::Off,
  });
  return std::move(builder).build();
}

}  // namespace

std::expected<format_core::Track, TrkReadError> read(std::span<const std::byte> bytes,
                                                     std::stop_token stop,
                                                     format_core::Progress* progress) {
  try {
    auto track = read_track(bytes, Watch{stop, progress, bytes.size()});
    if (track) Watch{stop, progress, bytes.size()}.go_on(1.0);
    return track;
  } catch (const std::bad_alloc&) {
    // Room is sized from the bytes actually there, so only a file near the memory limit gets
    // here; the caller keeps running and says so.
    return Failure(TrkReadError::other_error(OtherKind::OutOfMemory));
  }
}

}  // namespace zandolo::format_trk::reader
