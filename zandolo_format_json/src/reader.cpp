#include "zandolo/format_json/reader.hpp"

// reader.h first: included through error/en.h, RapidJSON's headers carry "error/../" in their
// paths, and the UBSan suppression for its stack.h no longer matches them.
#include <rapidjson/reader.h>
//
#include <rapidjson/error/en.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_array_line.hpp"
#include "numbers.hpp"
#include "schema.hpp"

namespace zandolo::format_json::reader {
namespace {

/// The file's bytes for the parser: a NUL past the end, as the parser expects, without copying.
/// Unlike rapidjson::MemoryStream it lets the parser keep its position in a register while it
/// reads a string or a number (copy optimization); the handler then sees the position where that
/// token began.
struct ByteStream {
  using Ch = char;
  ByteStream(const char* data, std::size_t size) : src(data), begin(data), end(data + size) {}
  Ch Peek() const { return src == end ? '\0' : *src; }
  Ch Take() { return src == end ? '\0' : *src++; }
  std::size_t Tell() const { return static_cast<std::size_t>(src - begin); }
  // Writing is for in-place parsing, which the reader never asks for.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  const char* src;
  const char* begin;
  const char* end;
};

}  // namespace
}  // namespace zandolo::format_json::reader

template <>
struct rapidjson::StreamTraits<zandolo::format_json::reader::ByteStream> {
  enum { copyOptimization = 1 };
};

namespace zandolo::format_json::reader {
namespace {

using format_core::GridVersion;
using format_core::LayerBuilder;
using format_core::LayerFolderBuilder;
using format_core::RemountMode;
using format_core::Rgb;
using format_core::Rider;
using format_core::SceneryLine;
using format_core::SolidLine;
using format_core::Track;
using format_core::TrackBuilder;
using format_core::Vec2;
using json_array_line::ArrayLine;
using schema::FaultyBool;
using schema::FaultyU32;
using schema::Field;
using schema::Record;
using schema::RecordSchema;
using schema::ValueKind;

// The whole text is checked as UTF-8 before the parse, so the parser need not check it again;
// without kParseStopWhenDoneFlag anything after the track is an error.
constexpr unsigned parse_flags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

/// Records and lists nest at most this deep; skipped values do not count.
constexpr std::size_t max_depth = 128;

// ---------------------------------------------------------------------------------------------
// Memory for a million lines. Fresh 4 KiB pages cost more here than parsing the bytes that fill
// them, so big blocks ask for 2 MiB pages where the system offers them (transparent huge pages in
// madvise mode), and nothing big is ever copied to grow.

constexpr std::size_t huge_page = std::size_t{2} << 20;

/// Asks for huge pages on the whole 2 MiB pages inside [data, data + bytes).
void advise_huge(const void* data, std::size_t bytes) {
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  const auto begin = (address + huge_page - 1) & ~(huge_page - 1);
  const auto end = (address + bytes) & ~(huge_page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

/// Reserves room for a big list and advises huge pages on it before anything is written.
template <typename T>
void reserve_huge(std::vector<T>& list, std::size_t count) {
  list.reserve(count);
  advise_huge(list.data(), count * sizeof(T));
}

/// A list that grows by whole chunks, so the lines read so far are never copied while the file
/// is read. Small tracks get small chunks; from 65536 entries on every chunk has that size and
/// starts on a huge page.
template <typename T>
class ChunkedList {
 public:
  ChunkedList() = default;
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;
  ~ChunkedList() { release(0); }

  void push_back(const T& value) {
    if (used_ == capacity_) add_chunk();
    new (chunks_.back() + used_++) T(value);
    ++size_;
  }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const T& operator[](std::size_t i) const {
    if (i < growing_total) {
      const auto k = static_cast<std::size_t>(std::bit_width(i / first_size + 1) - 1);
      return chunks_[k][i - first_size * ((std::size_t{1} << k) - 1)];
    }
    i -= growing_total;
    return chunks_[growing_chunks + (i >> shift)][i & (chunk_size - 1)];
  }
  /// Hands out every entry in order and frees each chunk once it is done: the list and the one
  /// it is copied into are never both whole in memory.
  template <typename F>
  void drain(F&& f) {
    std::size_t left = size_;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const std::size_t n = std::min(left, c < growing_chunks ? first_size << c : chunk_size);
      for (std::size_t i = 0; i < n; ++i) f(chunks_[c][i]);
      left -= n;
      free_chunk(c);
    }
    chunks_.clear();
    capacity_ = used_ = size_ = 0;
  }

 private:
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static constexpr std::size_t first_size = 256;
  static constexpr std::size_t growing_chunks = 8;  // 256 to 32768 entries
  static constexpr std::size_t growing_total =
      first_size * ((std::size_t{1} << growing_chunks) - 1);
  static constexpr std::size_t shift = 16;
  static constexpr std::size_t chunk_size = std::size_t{1} << shift;

  void add_chunk() {
    chunks_.reserve(chunks_.size() + 1);  // no chunk may leak if this throws
    if (chunks_.size() < growing_chunks) {
      capacity_ = first_size << chunks_.size();
      chunks_.push_back(static_cast<T*>(::operator new(capacity_ * sizeof(T))));
    } else {
      capacity_ = chunk_size;
      const std::size_t bytes = chunk_size * sizeof(T);
      chunks_.push_back(static_cast<T*>(::operator new (bytes, std::align_val_t{huge_page})));
      advise_huge(chunks_.back(), bytes);
    }
    used_ = 0;
  }

  void free_chunk(std::size_t c) {
    if (c < growing_chunks) {
      ::operator delete(chunks_[c]);
    } else {
      ::operator delete (chunks_[c], std::align_val_t{huge_page});
    }
    chunks_[c] = nullptr;
  }
  void release(std::size_t from) {
    for (std::size_t c = from; c < chunks_.size(); ++c)
      if (chunks_[c]) free_chunk(c);
  }

  std::vector<T*> chunks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t size_ = 0;
};

/// Sorts (line ID << 32 | index) keys by ID, stable: one pass per byte of the ID, skipping the
/// bytes that every ID shares (the top one, on any track below 16 million lines).
void sort_by_id(std::vector<std::uint64_t>& keys) {
  const auto scratch = std::make_unique_for_overwrite<std::uint64_t[]>(keys.size());
  advise_huge(scratch.get(), keys.size() * sizeof(std::uint64_t));
  std::span<std::uint64_t> from(keys), to(scratch.get(), keys.size());
  std::array<std::size_t, 256> counts;
  for (unsigned shift = 32; shift < 64; shift += 8) {
    counts.fill(0);
    for (const auto key : from) ++counts[(key >> shift) & 0xFF];
    if (std::find(counts.begin(), counts.end(), from.size()) != counts.end()) continue;
    std::size_t total = 0;
    for (auto& count : counts) total += std::exchange(count, total);
    for (const auto key : from) to[counts[(key >> shift) & 0xFF]++] = key;
    std::swap(from, to);
  }
  if (from.data() != keys.data()) std::copy(from.begin(), from.end(), keys.begin());
}

// ---------------------------------------------------------------------------------------------
// What the parse keeps of each record until the record closes.

struct V2 {
  double x = 0.0;
  double y = 0.0;
};

struct TrackFields {
  std::optional<std::string> label;
  std::optional<std::string> creator;
  std::optional<std::string> description;
  std::optional<std::string> version;
  std::optional<std::uint32_t> duration;
  std::optional<V2> start_position;
  std::optional<bool> zero_start;
  std::optional<double> gravity_well_size;
  std::array<std::optional<std::uint32_t>, 6> colours;  ///< bgR, bgG, bgB, lineR, lineG, lineB
  bool riders_given = false;
};

struct LineFields {
  std::uint32_t id = 0;
  std::uint8_t type = 0;
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  std::optional<FaultyBool> flipped;
  std::optional<FaultyBool> left_extended;
  std::optional<FaultyBool> right_extended;
  std::optional<std::uint8_t> extended;
  std::optional<double> multiplier;
  std::optional<double> width;
};

struct LayerFields {
  std::uint32_t id = 0;
  std::string name;
  bool visible = false;
  std::optional<bool> editable;
  std::optional<FaultyU32> folder_id;
  bool has_size = false;  ///< "size" present: a folder
};

struct RiderFields {
  V2 start_position;
  V2 start_velocity;
  std::optional<FaultyBool> remountable;
};

struct TriggerFields {
  std::uint8_t trigger_type = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float zoom_target = 0.0f;
  std::array<std::optional<FaultyU32>, 6>
      colours;  ///< background red, green, blue; line red, green, blue
};

constexpr std::array<std::string_view, 6> trigger_colour_names{
    "background_red", "background_green", "background_blue", "line_red", "line_green", "line_blue"};

std::string debug_text(const TriggerFields& trigger) {
  std::string out = "MorvaneJsonTrigger { trigger_type: " + std::to_string(trigger.trigger_type) +
                    ", start: " + std::to_string(trigger.start) +
                    ", end: " + std::to_string(trigger.end) +
                    ", zoom_target: " + numbers::shortest_text(trigger.zoom_target);
  for (std::size_t i = 0; i < trigger.colours.size(); ++i) {
    out += ", ";
    out += trigger_colour_names[i];
    out += ": ";
    out += trigger.colours[i] ? "Some(" + schema::debug_text(*trigger.colours[i]) + ")"
                              : std::string("None");
  }
  return out + " }";
}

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

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

/// One channel of a layer colour: two hex digits, or "+" and one.
std::optional<std::uint8_t> colour_piece(char a, char b) {
  if (a == '+' && is_hex(b)) return static_cast<std::uint8_t>(hex_value(b));
  if (is_hex(a) && is_hex(b)) return static_cast<std::uint8_t>(hex_value(a) * 16 + hex_value(b));
  return std::nullopt;
}

/// "#ff0080Ground": the layer colour travels in front of its name.
void split_colour(std::string name, LayerBuilder& layer) {
  if (name.size() >= 7 && name[0] == '#') {
    const auto r = colour_piece(name[1], name[2]);
    const auto g = colour_piece(name[3], name[4]);
    const auto b = colour_piece(name[5], name[6]);
    if (r && g && b) {
      layer.color = Rgb{*r, *g, *b};
      name.erase(0, 7);
    }
  }
  layer.set_name(std::move(name));
}

RemountMode remount_mode(const std::optional<FaultyBool>& remountable) {
  if (!remountable) return RemountMode::Off;
  if (!remountable->is_number) return remountable->flag ? RemountMode::BoolFlag : RemountMode::Off;
  return remountable->number != 0 ? RemountMode::NumberFlag : RemountMode::Off;
}

/// A "\uDC00" escape alone decodes to bytes that are not UTF-8; the parser lets it through.
bool has_lone_surrogate(const char* text, std::size_t size) {
  const char* end = text + size;
  for (const char* p = text;
       (p = static_cast<const char*>(std::memchr(p, '\xED', static_cast<std::size_t>(end - p))));) {
    if (++p < end && static_cast<unsigned char>(*p) >= 0xA0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The SAX handler: drives the parse from the record tables and fills the working values.

/// The lines of one list of the file, as read, before the sort.
struct LineLists {
  ChunkedList<SolidLine> solid;
  ChunkedList<std::uint32_t> ids;  ///< the line ID of each solid line
  ChunkedList<SceneryLine> scenery;
};

class Parser {
 public:
  Parser(const ByteStream& stream, bool has_escapes) : stream_(stream), has_escapes_(has_escapes) {}

  std::string error_message;
  std::size_t error_offset = 0;

  // Numbers come as text (kParseNumbersAsStringsFlag); these five are never called.
  bool Int(int) { return true; }
  bool Uint(unsigned) { return true; }
  bool Int64(std::int64_t) { return true; }
  bool Uint64(std::uint64_t) { return true; }
  bool Double(double) { return true; }

  bool Null() {
    token_ = Token::Literal;
    if (skip_depth_ > 0) return true;
    Target t;
    if (!begin_value(t)) return false;
    if (t.kind == ValueKind::Any || !t.required) return true;  // null is an absent optional key
    return wrong_type(t, "null");
  }

  bool Bool(bool value) {
    token_ = Token::Literal;
    if (skip_depth_ > 0) return true;
    Target t;
    if (!begin_value(t)) return false;
    switch (t.kind) {
      case ValueKind::Bool:
        set_bool(t, value);
        return true;
      case ValueKind::FaultyBool:
        set_faulty_bool(t, FaultyBool{false, value, 0});
        return true;
      case ValueKind::Any:
        return true;
      default:
        return wrong_type(t, value ? "boolean `true`" : "boolean `false`");
    }
  }

  bool RawNumber(const char* data, rapidjson::SizeType size, bool) {
    const std::string_view text(data, size);
    token_ = Token::Number;
    number_length_ = size;
    if (skip_depth_ > 0) return check_skipped_number(text);
    Target t;
    if (!begin_value(t)) return false;
    switch (t.kind) {
      case ValueKind::Double:
      case ValueKind::Float: {
        const auto value = numbers::to_double(text);
        if (!value) return fail_here("number out of range");
        if (t.kind == ValueKind::Double) {
          set_double(t, *value);
        } else {
          set_float(t, numbers::to_float(*value));
        }
        return true;
      }
      case ValueKind::Byte:
      case ValueKind::U32: {
        if (!numbers::is_integer_text(text)) return wrong_type(t, describe_number(text));
        const auto integer = numbers::parse_integer(text);
        const std::uint64_t max = t.kind == ValueKind::Byte ? 0xFF : 0xFFFF'FFFF;
        if (!integer || (integer->negative && integer->magnitude != 0) ||
            integer->magnitude > max) {
          return fail_here("invalid value: integer `" + std::string(text) + "`, expected " +
                           (t.kind == ValueKind::Byte ? "u8" : "u32"));
        }
        return set_integer(t, static_cast<std::uint32_t>(integer->magnitude));
      }
      case ValueKind::FaultyU32: {
        const auto integer =
            numbers::is_integer_text(text) ? numbers::parse_integer(text) : std::nullopt;
        if (integer && (!integer->negative || integer->magnitude == 0) &&
            integer->magnitude <= 0xFFFF'FFFF) {
          set_faulty_u32(t, FaultyU32{true, static_cast<std::int64_t>(integer->magnitude)});
          return true;
        }
        if (integer && integer->negative && integer->magnitude <= 0x8000'0000) {
          set_faulty_u32(t, FaultyU32{false, -static_cast<std::int64_t>(integer->magnitude)});
          return true;
        }
        return fail_here("data did not match any variant of untagged enum FaultyU32");
      }
      case ValueKind::FaultyBool: {
        const auto integer =
            numbers::is_integer_text(text) ? numbers::parse_integer(text) : std::nullopt;
        if (integer && (!integer->negative || integer->magnitude == 0) &&
            integer->magnitude <= 0xFF) {
          set_faulty_bool(t,
                          FaultyBool{true, false, static_cast<std::uint8_t>(integer->magnitude)});
          return true;
        }
        return fail_here("data did not match any variant of untagged enum FaultyBool");
      }
      case ValueKind::Any:
        return check_skipped_number(text);
      default:
        return wrong_type(t, describe_number(text));
    }
  }

  bool String(const char* data, rapidjson::SizeType size, bool) {
    token_ = Token::String;
    if (has_escapes_ && has_lone_surrogate(data, size)) return fail_here(lone_surrogate_message);
    if (skip_depth_ > 0) return true;
    Target t;
    if (!begin_value(t)) return false;
    const std::string_view text(data, size);
    if (t.kind == ValueKind::Text) {
      set_text(t, text);
      return true;
    }
    if (t.kind == ValueKind::Any) return true;
    return wrong_type(t, "string " + format_core::quoted_text(text));
  }

  bool StartObject() {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    token_ = Token::Bracket;  // an element too many fails at its bracket
    Target t;
    if (!begin_value(t)) return false;
    if (t.kind == ValueKind::Any) return skip_depth_ = 1, true;
    if (t.kind != ValueKind::Record || t.record == Record::ArrayLine)
      return wrong_type_at_bracket(t, "map");
    return push_record(t, Form::Object);
  }

  bool Key(const char* data, rapidjson::SizeType size, bool) {
    token_ = Token::String;
    if (has_escapes_ && has_lone_surrogate(data, size)) return fail_here(lone_surrogate_message);
    if (skip_depth_ > 0) return true;
    Frame& top = frames_[depth_ - 1];
    const RecordSchema& schema = schema::schema_of(top.record);
    const int index = schema::find_key(schema, std::string_view(data, size), top.field + 1);
    if (index < 0) {
      skip_next_ = true;  // a key of a later or another editor: its value is checked, not kept
      return true;
    }
    const std::uint32_t bit = std::uint32_t{1} << index;
    if (top.seen & bit)
      return fail_here("duplicate field `" + std::string(schema.fields[index].key) + "`");
    top.seen |= bit;
    top.field = static_cast<std::uint8_t>(index);
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    if (skip_depth_ > 0) return --skip_depth_, true;
    const Frame& top = frames_[depth_ - 1];
    const RecordSchema& schema = schema::schema_of(top.record);
    if (const std::uint32_t missing = schema.required & ~top.seen) {
      const auto first = static_cast<std::size_t>(std::countr_zero(missing));  // in key order
      return fail_at_bracket("missing field `" + std::string(schema.fields[first].key) + "`");
    }
    return end_record();
  }

  bool StartArray() {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    token_ = Token::Bracket;  // an element too many fails at its bracket
    Target t;
    if (!begin_value(t)) return false;
    switch (t.kind) {
      case ValueKind::Any:
        return skip_depth_ = 1, true;
      case ValueKind::Record:
        return push_record(t, Form::Positional);
      case ValueKind::List:
        if (t.owner == Record::Track && t.record == Record::Rider) track_.riders_given = true;
        return push(Frame{t.record, Form::List});
      default:
        return wrong_type_at_bracket(t, "sequence");
    }
  }

  bool EndArray(rapidjson::SizeType) {
    if (skip_depth_ > 0) return --skip_depth_, true;
    const Frame& top = frames_[depth_ - 1];
    if (top.form == Form::List) return --depth_, true;
    if (top.record == Record::ArrayLine) {
      const auto kind = top.count > 0 ? std::optional<std::uint8_t>(line_kind_) : std::nullopt;
      if (auto message = json_array_line::check_length(kind, top.count))
        return fail_at_bracket(std::move(*message));
    } else {
      const RecordSchema& schema = schema::schema_of(top.record);
      if (top.count < schema.fields.size()) {
        return fail_at_bracket("invalid length " + std::to_string(top.count) + ", expected " +
                               std::string(schema.count_text));
      }
    }
    return end_record();
  }

  /// After a clean parse: every check of the steps after the parse, in their order, and the track.
  std::expected<Track, JsonReadError> finish() {
    const std::string& version = *track_.version;  // required: a clean parse has it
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
      return std::unexpected(
          with_text(JsonReadError::Kind::UnsupportedLineType, *line_type_error_));
    for (const auto& colour : track_.colours)
      if (colour && *colour > 0xFF) return std::unexpected(integer_range_error());
    if (trigger_error_) return std::unexpected(std::move(*trigger_error_));

    // Nothing below can fail.
    builder_.grid_version = grid;
    // "lines" before "linesArray", wherever each stands in the file.
    reserve_huge(builder_.scenery_lines, objects_.scenery.size() + compact_.scenery.size());
    const auto add_scenery = [&](const SceneryLine& line) {
      builder_.scenery_lines.push_back(line);
    };
    objects_.scenery.drain(add_scenery);
    compact_.scenery.drain(add_scenery);
    write_solid_lines();

    const V2 offset = track_.start_position.value_or(V2{});
    if (!track_.riders_given) {
      const Vec2 velocity = track_.zero_start.value_or(false) ? Vec2{0.0, 0.0} : Vec2{0.4, 0.0};
      builder_.riders.push_back(Rider{Vec2{offset.x, offset.y}, velocity, RemountMode::Enabled});
    } else {
      builder_.riders.reserve(riders_.size());
      for (const RiderFields& rider : riders_) {
        builder_.riders.push_back(Rider{
            Vec2{rider.start_position.x + offset.x, rider.start_position.y + offset.y},
            Vec2{rider.start_velocity.x, rider.start_velocity.y}, remount_mode(rider.remountable)});
      }
    }
    if (track_.label) builder_.set_title(std::move(*track_.label));
    if (track_.creator) builder_.set_artist(std::move(*track_.creator));
    if (track_.description) builder_.set_description(std::move(*track_.description));
    builder_.duration = track_.duration;
    return std::move(builder_).build();
  }

 private:
  enum class Form : std::uint8_t { Object, Positional, List };

  struct Frame {
    Record record = Record::Track;  ///< the record, or the records of a list
    Form form = Form::Object;
    std::int8_t field = -1;   ///< the key whose value comes next; in arrays the element being read
    std::uint32_t count = 0;  ///< elements begun so far, in arrays
    std::uint32_t seen = 0;   ///< keys given so far, in objects
  };

  /// Where the value that begins now goes.
  struct Target {
    ValueKind kind = ValueKind::Any;
    Record record = Record::Track;  ///< for Record and List
    bool required = true;
    Record owner = Record::Track;  ///< the record holding the value
    std::size_t field = 0;         ///< its key, or its element in a compact line
  };

  static constexpr const char* lone_surrogate_message = "The surrogate pair in string is invalid.";

  bool begin_value(Target& t) {
    if (skip_next_) {
      skip_next_ = false;
      t.kind = ValueKind::Any;
      return true;
    }
    if (depth_ == 0) {
      t.kind = ValueKind::Record;
      t.record = Record::Track;
      return true;
    }
    Frame& top = frames_[depth_ - 1];
    if (top.form == Form::List) {
      t.kind = ValueKind::Record;
      t.record = top.record;
      return true;
    }
    t.owner = top.record;
    if (top.form == Form::Object) {
      const Field& field =
          schema::schema_of(top.record).fields[static_cast<std::size_t>(top.field)];
      t.kind = field.kind;
      t.record = field.record;
      t.required = field.required;
      t.field = static_cast<std::size_t>(top.field);
      return true;
    }
    const std::size_t index = top.count++;
    t.field = index;
    if (top.record == Record::ArrayLine) {
      if (index == 0) {
        t.kind = ValueKind::Byte;
        return true;
      }
      const auto kind = json_array_line::element_kind(line_kind_, index);
      if (!kind) return fail_here("trailing characters");
      t.kind = *kind;
      return true;
    }
    const auto& fields = schema::schema_of(top.record).fields;
    if (index >= fields.size()) return fail_here("trailing characters");
    top.field = static_cast<std::int8_t>(index);
    t.kind = fields[index].kind;
    t.record = fields[index].record;
    t.required = fields[index].required;
    return true;
  }

  bool push(const Frame& frame) {
    // The records nest four deep at most, so only a broken table could reach this.
    if (depth_ == max_depth) return fail_at_bracket("recursion limit exceeded");
    frames_[depth_++] = frame;
    return true;
  }

  bool push_record(const Target& t, Form form) {
    switch (t.record) {
      case Record::Track:
        break;
      case Record::Line:
        line_ = LineFields{};
        break;
      case Record::Layer:
        layer_ = LayerFields{};
        break;
      case Record::Rider:
        rider_ = RiderFields{};
        break;
      case Record::V2:
        v2_ = V2{};
        v2_field_ = t.field;
        break;
      case Record::Trigger:
        trigger_ = TriggerFields{};
        break;
      case Record::LegacyZoomTrigger:
        break;
      case Record::ArrayLine:
        array_line_ = ArrayLine{};
        break;
    }
    return push(Frame{t.record, form});
  }

  /// The record on top has closed and passed its checks: hand it to its owner.
  bool end_record() {
    const Record record = frames_[--depth_].record;
    switch (record) {
      case Record::Track:
        break;
      case Record::Line:
        add_line();
        break;
      case Record::ArrayLine:
        add_array_line();
        break;
      case Record::Layer:
        add_layer();
        break;
      case Record::Rider:
        riders_.push_back(rider_);
        break;
      case Record::V2: {
        Target t;
        t.owner = frames_[depth_ - 1].record;
        t.field = v2_field_;
        set_v2(t, v2_);
        break;
      }
      case Record::Trigger:
        check_trigger();
        break;
      case Record::LegacyZoomTrigger:
        break;
    }
    return true;
  }

  static void add_solid(LineLists& lists, std::uint32_t id, const SolidLine& line) {
    lists.solid.push_back(line);
    lists.ids.push_back(id);
  }

  void add_line() {
    const LineFields& l = line_;
    if (l.type >= 3) {
      if (!line_type_error_) line_type_error_ = std::to_string(l.type);
      return;
    }
    if (l.type == 2) {
      objects_.scenery.push_back(SceneryLine{l.width.value_or(1.0), l.x1, l.y1, l.x2, l.y2});
      return;
    }
    SolidLine solid{l.x1, l.y1, l.x2, l.y2};
    solid.multiplier = l.type == 0 ? 0.0 : l.multiplier.value_or(1.0);
    solid.flipped = l.flipped && l.flipped->as_flag();
    if (l.extended) {
      solid.left_extended = (*l.extended & 1) != 0;
      solid.right_extended = (*l.extended & 2) != 0;
    } else if (l.left_extended && l.right_extended) {
      solid.left_extended = l.left_extended->as_flag();
      solid.right_extended = l.right_extended->as_flag();
    }
    add_solid(objects_, l.id, solid);
  }

  void add_array_line() {
    const ArrayLine& a = array_line_;
    if (line_kind_ == 2) {
      compact_.scenery.push_back(SceneryLine{std::nullopt, a.x1, a.y1, a.x2, a.y2});
      return;
    }
    SolidLine solid{a.x1, a.y1, a.x2, a.y2};
    solid.multiplier = line_kind_ == 0 ? 0.0 : static_cast<double>(a.multiplier);
    solid.flipped = a.flipped;
    solid.left_extended = (a.extension_bits & 1) != 0;
    solid.right_extended = (a.extension_bits & 2) != 0;
    add_solid(compact_, a.id, solid);
  }

  void add_layer() {
    LayerFields& l = layer_;
    if (l.has_size) {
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

  /// Colour triggers must carry the three colours of their kind; only the first failure counts.
  void check_trigger() {
    if (trigger_error_) return;
    const TriggerFields& t = trigger_;
    if (t.trigger_type == 0) return;
    if (t.trigger_type >= 3) {
      trigger_error_ =
          with_text(JsonReadError::Kind::UnsupportedTriggerType, std::to_string(t.trigger_type));
      return;
    }
    const std::size_t first = t.trigger_type == 1 ? 0 : 3;
    for (std::size_t i = first; i < first + 3; ++i) {
      const auto& colour = t.colours[i];
      if (!colour || !colour->valid) {
        trigger_error_ = with_text(JsonReadError::Kind::InvalidTriggerFormat, debug_text(t));
        return;
      }
      if (colour->value > 0xFF) {
        trigger_error_ = integer_range_error();
        return;
      }
    }
  }

  /// Sorted by line ID, unsigned and stable, each line written once into the track. Ties keep
  /// file order, all of "lines" before all of "linesArray".
  void write_solid_lines() {
    const std::size_t from_objects = objects_.solid.size();
    const std::size_t count = from_objects + compact_.solid.size();
    const double well = track_.gravity_well_size.value_or(10.0);
    const auto id_at = [&](std::size_t i) {
      return i < from_objects ? objects_.ids[i] : compact_.ids[i - from_objects];
    };
    bool sorted = true;
    for (std::size_t i = 1; i < count && sorted; ++i) sorted = id_at(i - 1) <= id_at(i);
    const auto add = [&](const SolidLine& line) {
      builder_.solid_lines.push_back(line);
      builder_.solid_lines.back().gravity_well_size = well;
    };
    if (sorted) {
      reserve_huge(builder_.solid_lines, count);
      objects_.solid.drain(add);
      compact_.solid.drain(add);
      return;
    }
    std::vector<std::uint64_t> keys;
    reserve_huge(keys, count);
    std::size_t i = 0;
    const auto add_key = [&](std::uint32_t id) { keys.push_back(std::uint64_t{id} << 32 | i++); };
    objects_.ids.drain(add_key);
    compact_.ids.drain(add_key);
    sort_by_id(keys);
    reserve_huge(builder_.solid_lines, count);  // after the sort has freed its scratch list
    for (const auto key : keys) {
      const auto index = static_cast<std::uint32_t>(key);
      add(index < from_objects ? objects_.solid[index] : compact_.solid[index - from_objects]);
    }
  }

  // Setters: one value into the record that holds it.

  void set_text(const Target& t, std::string_view text) {
    if (t.owner == Record::Layer) {
      layer_.name.assign(text);
      return;
    }
    if (t.owner != Record::Track) return;
    switch (t.field) {
      case 0:
        track_.label.emplace(text);
        break;
      case 1:
        track_.creator.emplace(text);
        break;
      case 2:
        track_.description.emplace(text);
        break;
      case 4:
        track_.version.emplace(text);
        break;
      default:
        break;  // "script"
    }
  }

  bool set_integer(const Target& t, std::uint32_t value) {
    switch (t.owner) {
      case Record::Track:
        if (t.field == 3) track_.duration = value;
        if (t.field >= 18) track_.colours[t.field - 18] = value;
        break;
      case Record::Line:
        if (t.field == 0) line_.id = value;
        if (t.field == 1) line_.type = static_cast<std::uint8_t>(value);
        if (t.field == 9) line_.extended = static_cast<std::uint8_t>(value);
        break;
      case Record::Layer:
        if (t.field == 0) layer_.id = value;
        if (t.field == 6) layer_.has_size = true;
        break;
      case Record::Trigger:
        if (t.field == 0) trigger_.trigger_type = static_cast<std::uint8_t>(value);
        if (t.field == 1) trigger_.start = value;
        if (t.field == 2) trigger_.end = value;
        break;
      case Record::ArrayLine:
        if (t.field == 0) {
          line_kind_ = static_cast<std::uint8_t>(value);
          if (auto message = json_array_line::check_kind(line_kind_))
            return fail_here(std::move(*message));
          array_line_.shape = static_cast<json_array_line::Shape>(line_kind_);
        } else {
          json_array_line::set_integer(array_line_, t.field, value);
        }
        break;
      default:
        break;
    }
    return true;
  }

  void set_double(const Target& t, double value) {
    switch (t.owner) {
      case Record::Track:
        track_.gravity_well_size = value;
        break;  // the only double of a track
      case Record::Line:
        switch (t.field) {
          case 2:
            line_.x1 = value;
            break;
          case 3:
            line_.y1 = value;
            break;
          case 4:
            line_.x2 = value;
            break;
          case 5:
            line_.y2 = value;
            break;
          case 10:
            line_.multiplier = value;
            break;
          case 11:
            line_.width = value;
            break;
          default:
            break;
        }
        break;
      case Record::V2:
        (t.field == 0 ? v2_.x : v2_.y) = value;
        break;
      case Record::ArrayLine:
        json_array_line::set_double(array_line_, t.field, value);
        break;
      default:
        break;  // "startAngle"
    }
  }

  void set_float(const Target& t, float value) {
    if (t.owner == Record::Trigger) trigger_.zoom_target = value;  // the rest are checked, not kept
  }

  void set_bool(const Target& t, bool value) {
    switch (t.owner) {
      case Record::Track:
        track_.zero_start = value;
        break;
      case Record::Layer:
        (t.field == 3 ? layer_.visible : layer_.editable.emplace()) = value;
        break;
      case Record::ArrayLine:
        array_line_.flipped = value;
        break;
      default:
        break;  // "zoom" of a legacy trigger
    }
  }

  void set_faulty_u32(const Target& t, FaultyU32 value) {
    switch (t.owner) {
      case Record::Layer:
        layer_.folder_id = value;
        break;
      case Record::Trigger:
        trigger_.colours[t.field - 4] = value;
        break;
      case Record::ArrayLine:
        array_line_.scenery_id = value;
        break;
      default:
        break;
    }
  }

  void set_faulty_bool(const Target& t, FaultyBool value) {
    if (t.owner == Record::Rider) {
      rider_.remountable = value;
      return;
    }
    switch (t.field) {
      case 6:
        line_.flipped = value;
        break;
      case 7:
        line_.left_extended = value;
        break;
      case 8:
        line_.right_extended = value;
        break;
      default:
        break;
    }
  }

  void set_v2(const Target& t, V2 value) {
    if (t.owner == Record::Track) {
      track_.start_position = value;
    } else {
      (t.field == 0 ? rider_.start_position : rider_.start_velocity) = value;
    }
  }

  // Failures. A value's failure points at its last byte, a bracket's at the bracket itself.

  bool fail(std::string message, std::size_t offset) {
    error_message = std::move(message);
    error_offset = offset;
    return false;
  }
  /// Fails at the last byte of the token just read.
  bool fail_here(std::string message) {
    const std::size_t at = stream_.Tell();
    switch (token_) {
      case Token::Literal:
        return fail(std::move(message), at - 1);
      case Token::Number:
        return fail(std::move(message), at + number_length_ - 1);
      case Token::Bracket:
        return fail_at_bracket(std::move(message));
      case Token::String:
        break;
    }
    // The stream still stands on the opening quote: find the closing one.
    const char* p = stream_.begin + at + 1;
    while (p < stream_.end && *p != '"') p += *p == '\\' ? 2 : 1;
    return fail(std::move(message), static_cast<std::size_t>(p - stream_.begin));
  }
  bool fail_at_bracket(std::string message) { return fail(std::move(message), stream_.Tell()); }

  static std::string expected_text(const Target& t) {
    switch (t.kind) {
      case ValueKind::Text:
        return "a string";
      case ValueKind::Bool:
        return "a boolean";
      case ValueKind::Byte:
        return "u8";
      case ValueKind::U32:
        return "u32";
      case ValueKind::Double:
        return "f64";
      case ValueKind::Float:
        return "f32";
      case ValueKind::FaultyU32:
      case ValueKind::FaultyBool:
      case ValueKind::Any:
        break;
      case ValueKind::Record:
        return std::string(schema::schema_of(t.record).expecting);
      case ValueKind::List:
        return "a sequence";
    }
    return "";
  }

  bool wrong_type_message(const Target& t, std::string_view found, bool at_bracket) {
    if (t.kind == ValueKind::FaultyU32 || t.kind == ValueKind::FaultyBool) {
      // Either alternative would have had to take the value whole.
      std::string message = "data did not match any variant of untagged enum ";
      message += t.kind == ValueKind::FaultyU32 ? "FaultyU32" : "FaultyBool";
      return at_bracket ? fail_at_bracket(std::move(message)) : fail_here(std::move(message));
    }
    std::string message = "invalid type: " + std::string(found) + ", expected " + expected_text(t);
    return at_bracket ? fail_at_bracket(std::move(message)) : fail_here(std::move(message));
  }
  bool wrong_type(const Target& t, std::string_view found) {
    return wrong_type_message(t, found, false);
  }
  bool wrong_type_at_bracket(const Target& t, std::string_view found) {
    return wrong_type_message(t, found, true);
  }

  std::string describe_number(std::string_view text) {
    if (numbers::is_integer_text(text)) return "integer `" + std::string(text) + "`";
    const auto value = numbers::to_double(text);
    return "floating point `" + (value ? numbers::shortest_text(*value) : std::string(text)) + "`";
  }

  /// A number too large for a double fails even where nobody reads it. The parser itself refuses
  /// most of them; only an exponent can carry one past it (10e308).
  bool check_skipped_number(std::string_view text) {
    if (text.find_first_of("eE") != std::string_view::npos && !numbers::to_double(text)) {
      return fail_here("number out of range");
    }
    return true;
  }

  /// What the handler was last called for. Strings and numbers are read on a copy of the
  /// stream, so during those calls the stream still stands where the token began.
  enum class Token : std::uint8_t { Literal, Number, String, Bracket };

  const ByteStream& stream_;
  Token token_ = Token::Literal;
  std::size_t number_length_ = 0;
  const bool has_escapes_;  ///< a file without a backslash cannot hold a surrogate escape
  std::array<Frame, max_depth> frames_{};
  std::size_t depth_ = 0;
  std::size_t skip_depth_ = 0;  ///< open arrays and objects inside a value that is not kept
  bool skip_next_ = false;      ///< the key just read is not the record's

  TrackFields track_;
  LineFields line_;
  LayerFields layer_;
  RiderFields rider_;
  V2 v2_;
  std::size_t v2_field_ = 0;  ///< the owner's key that the open V2 is the value of
  TriggerFields trigger_;
  ArrayLine array_line_;
  std::uint8_t line_kind_ = 0;  ///< element 0 of the open compact line

  TrackBuilder builder_;
  LineLists objects_;  ///< from "lines"
  LineLists compact_;  ///< from "linesArray"
  std::vector<RiderFields> riders_;
  std::optional<std::string> line_type_error_;  ///< the first object-form line of a type past 2
  std::optional<JsonReadError> trigger_error_;  ///< the first trigger that failed its check
};

JsonReadError parse_error(std::span<const std::byte> bytes, std::string message,
                          std::size_t offset) {
  offset = std::min(offset, bytes.size());
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  const auto line = static_cast<std::size_t>(std::count(text, text + offset, '\n'));
  const std::string_view before(text, offset);
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  JsonReadError error;
  error.other.kind = JsonOtherError::Kind::Parse;
  error.other.parse = JsonParseError{std::move(message), line + 1, offset - line_start + 1};
  return error;
}

std::expected<Track, JsonReadError> read_bytes(std::span<const std::byte> bytes) {
  if (const auto utf8 = format_core::find_utf8_error(bytes)) {
    JsonReadError error;
    error.other.kind = JsonOtherError::Kind::Utf8;
    error.other.utf8 = *utf8;
    return std::unexpected(std::move(error));
  }
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  ByteStream stream(text, bytes.size());
  auto parser =
      std::make_unique<Parser>(stream, !bytes.empty() && std::memchr(text, '\\', bytes.size()));
  rapidjson::Reader json;
  const rapidjson::ParseResult result = json.Parse<parse_flags>(stream, *parser);
  if (result.Code() == rapidjson::kParseErrorTermination) {
    return std::unexpected(
        parse_error(bytes, std::move(parser->error_message), parser->error_offset));
  }
  if (result.IsError()) {
    return std::unexpected(
        parse_error(bytes, rapidjson::GetParseError_En(result.Code()), result.Offset()));
  }
  // The parser takes a NUL byte for the end of the text; whatever follows one is still there.
  if (stream.Tell() != bytes.size())
    return std::unexpected(parse_error(bytes, "trailing characters", stream.Tell()));
  return parser->finish();
}

}  // namespace

std::expected<Track, JsonReadError> read(std::span<const std::byte> bytes) {
  try {
    return read_bytes(bytes);
  } catch (const std::bad_alloc&) {
    // Every allocation follows bytes actually read, so only a file larger than memory gets here.
    return std::unexpected(parse_error({}, "out of memory", 0));
  }
}

}  // namespace zandolo::format_json::reader
