#pragma once

// The records of a JSON track file: their keys in order, what each key accepts, which keys must
// be there, and where the reader keeps each value. A row of a key table is the whole truth
// about its key: inserting a row moves no other key's value.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace zandolo::format_json::schema {

/// What a key or an element accepts.
enum class ValueKind : std::uint8_t {
  Text,        ///< a string
  Bool,        ///< true or false, nothing else
  Byte,        ///< an integer 0 to 255 without fraction or exponent
  U32,         ///< an integer 0 to 4294967295 without fraction or exponent
  Double,      ///< any number
  Float,       ///< any number, rounded to the nearest 32-bit float
  FaultyU32,   ///< an unsigned 32-bit integer, or a negative one kept as such
  FaultyBool,  ///< a bool, or an integer 0 to 255
  Record,      ///< one record, as an object or positionally as an array
  List,        ///< an array of records
  Any,         ///< any well-formed value, not kept
};

enum class Record : std::uint8_t {
  Track,
  Line,
  Layer,
  Rider,
  V2,
  Trigger,
  LegacyZoomTrigger,
  ArrayLine
};

/// A number meant to be unsigned 32-bit; old editors wrote -1 for "no folder".
struct FaultyU32 {
  bool valid = true;
  std::int64_t value = 0;  ///< 0 to 4294967295 when valid, -2147483648 to -1 otherwise
  bool operator==(const FaultyU32&) const = default;
};
/// `Valid(7)` or `Invalid(-3)`.
[[nodiscard]] std::string debug_text(const FaultyU32& value);

/// A flag that some editors wrote as a number.
struct FaultyBool {
  bool is_number = false;
  bool flag = false;
  std::uint8_t number = 0;
  /// A number counts as set when it is not 0.
  [[nodiscard]] bool as_flag() const { return is_number ? number != 0 : flag; }
};

// ---------------------------------------------------------------------------------------------
// What the parse keeps of each record until the record closes. Keys that nobody reads have no
// member: their values are checked and dropped.

struct V2 {
  double x = 0.0;
  double y = 0.0;
};

struct TrackFields {
  std::optional<std::string> label;
  std::optional<std::string> creator;
  std::optional<std::string> description;
  std::optional<std::uint32_t> duration;
  std::optional<std::string> version;
  bool riders_given = false;  ///< "riders" present, even empty
  std::optional<V2> start_position;
  std::optional<bool> zero_start;
  std::optional<double> gravity_well_size;
  std::optional<std::uint32_t> bg_red;
  std::optional<std::uint32_t> bg_green;
  std::optional<std::uint32_t> bg_blue;
  std::optional<std::uint32_t> line_red;
  std::optional<std::uint32_t> line_green;
  std::optional<std::uint32_t> line_blue;
};

/// The track colours in the order they are checked.
inline constexpr std::array<std::optional<std::uint32_t> TrackFields::*, 6> track_colours{
    &TrackFields::bg_red,   &TrackFields::bg_green,   &TrackFields::bg_blue,
    &TrackFields::line_red, &TrackFields::line_green, &TrackFields::line_blue};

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
  std::optional<std::uint32_t> size;  ///< present on a folder; its value means nothing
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
  std::optional<FaultyU32> background_red;
  std::optional<FaultyU32> background_green;
  std::optional<FaultyU32> background_blue;
  std::optional<FaultyU32> line_red;
  std::optional<FaultyU32> line_green;
  std::optional<FaultyU32> line_blue;
};

/// A trigger colour with the name its debug text gives it, in key order.
struct TriggerColour {
  std::string_view name;
  std::optional<FaultyU32> TriggerFields::*value;
};
inline constexpr std::array<TriggerColour, 6> trigger_colours{{
    {"background_red", &TriggerFields::background_red},
    {"background_green", &TriggerFields::background_green},
    {"background_blue", &TriggerFields::background_blue},
    {"line_red", &TriggerFields::line_red},
    {"line_green", &TriggerFields::line_green},
    {"line_blue", &TriggerFields::line_blue},
}};

/// One compact line of "linesArray" as decoded; which elements it has depends on its kind.
struct ArrayLine {
  std::uint32_t id = 0;  ///< standard and acceleration lines
  FaultyU32 scenery_id;  ///< scenery lines; read and checked, never used
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  std::uint8_t extension_bits = 0;  ///< bit 0 left, bit 1 right; the other bits mean nothing
  bool flipped = false;
  std::uint32_t multiplier = 1;  ///< acceleration lines; 1 when the line has 8 elements
};

/// The records open while the parse reads: one of each kind is enough, since no record holds
/// another of its own kind.
struct OpenRecords {
  TrackFields track;
  LineFields line;
  LayerFields layer;
  RiderFields rider;
  V2 v2;
  TriggerFields trigger;
  ArrayLine array_line;
};

// ---------------------------------------------------------------------------------------------
// Destinations: where a key's value goes, named in the key's own row.

/// At most one setter is set, the one of the row's kind; a row without one keeps nothing. A
/// List row may name a flag, set when the list opens.
struct Destination {
  /// Which setter is set, told apart without comparing function pointers, which compilers may
  /// not do at compile time.
  enum class Slot : std::uint8_t {
    None,
    Text,
    Flag,
    Integer,
    Number,
    Single,
    FaultyU32,
    FaultyBool,
    Point
  };
  Slot slot = Slot::None;
  void (*text)(OpenRecords&, std::string_view) = nullptr;
  void (*flag)(OpenRecords&, bool) = nullptr;
  void (*integer)(OpenRecords&, std::uint32_t) = nullptr;  ///< Byte and U32, already in range
  void (*number)(OpenRecords&, double) = nullptr;
  void (*single)(OpenRecords&, float) = nullptr;
  void (*faulty_u32)(OpenRecords&, FaultyU32) = nullptr;
  void (*faulty_bool)(OpenRecords&, FaultyBool) = nullptr;
  void (*point)(OpenRecords&, V2) = nullptr;  ///< a V2 record, once it closes
};

namespace detail {
template <class R>
constexpr R& open(OpenRecords& records) {
  if constexpr (std::is_same_v<R, TrackFields>) return records.track;
  if constexpr (std::is_same_v<R, LineFields>) return records.line;
  if constexpr (std::is_same_v<R, LayerFields>) return records.layer;
  if constexpr (std::is_same_v<R, RiderFields>) return records.rider;
  if constexpr (std::is_same_v<R, V2>) return records.v2;
  if constexpr (std::is_same_v<R, TriggerFields>) return records.trigger;
  if constexpr (std::is_same_v<R, ArrayLine>) return records.array_line;
}

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Owner = R;
  using Value = T;
};

template <class T, class... Choices>
constexpr bool is_one_of = (std::is_same_v<T, Choices> || ...);

template <auto member>
constexpr Destination destination() {
  using Owner = typename MemberOf<decltype(member)>::Owner;
  using T = typename MemberOf<decltype(member)>::Value;
  Destination to;
  if constexpr (is_one_of<T, std::string, std::optional<std::string>>) {
    to.slot = Destination::Slot::Text;
    to.text = [](OpenRecords& r, std::string_view v) { open<Owner>(r).*member = std::string(v); };
  } else if constexpr (is_one_of<T, bool, std::optional<bool>>) {
    to.slot = Destination::Slot::Flag;
    to.flag = [](OpenRecords& r, bool v) { open<Owner>(r).*member = v; };
  } else if constexpr (is_one_of<T, std::uint32_t, std::optional<std::uint32_t>>) {
    to.slot = Destination::Slot::Integer;
    to.integer = [](OpenRecords& r, std::uint32_t v) { open<Owner>(r).*member = v; };
  } else if constexpr (is_one_of<T, std::uint8_t, std::optional<std::uint8_t>>) {
    to.slot = Destination::Slot::Integer;
    to.integer = [](OpenRecords& r, std::uint32_t v) {
      open<Owner>(r).*member = static_cast<std::uint8_t>(v);
    };
  } else if constexpr (is_one_of<T, double, std::optional<double>>) {
    to.slot = Destination::Slot::Number;
    to.number = [](OpenRecords& r, double v) { open<Owner>(r).*member = v; };
  } else if constexpr (std::is_same_v<T, float>) {
    to.slot = Destination::Slot::Single;
    to.single = [](OpenRecords& r, float v) { open<Owner>(r).*member = v; };
  } else if constexpr (is_one_of<T, FaultyU32, std::optional<FaultyU32>>) {
    to.slot = Destination::Slot::FaultyU32;
    to.faulty_u32 = [](OpenRecords& r, FaultyU32 v) { open<Owner>(r).*member = v; };
  } else if constexpr (std::is_same_v<T, std::optional<FaultyBool>>) {
    to.slot = Destination::Slot::FaultyBool;
    to.faulty_bool = [](OpenRecords& r, FaultyBool v) { open<Owner>(r).*member = v; };
  } else {
    static_assert(is_one_of<T, V2, std::optional<V2>>, "no setter for this member type");
    to.slot = Destination::Slot::Point;
    to.point = [](OpenRecords& r, V2 v) { open<Owner>(r).*member = v; };
  }
  return to;
}
}  // namespace detail

/// The destination of a value: a member of one of the open records.
template <auto member>
inline constexpr Destination to = detail::destination<member>();

struct Field {
  std::string_view key;
  ValueKind kind;
  Destination destination = {};  ///< empty: the value is checked, not kept
  bool required = false;
  Record record = Record::Track;  ///< for Record and List
};

/// A row's destination takes what its kind gives, so a value can never land in a wrong slot.
constexpr bool destination_fits(const Field& field) {
  using Slot = Destination::Slot;
  const Slot slot = field.destination.slot;
  if (slot == Slot::None) return true;
  switch (field.kind) {
    case ValueKind::Text:
      return slot == Slot::Text;
    case ValueKind::Bool:
      return slot == Slot::Flag;
    case ValueKind::Byte:
    case ValueKind::U32:
      return slot == Slot::Integer;
    case ValueKind::Double:
      return slot == Slot::Number;
    case ValueKind::Float:
      return slot == Slot::Single;
    case ValueKind::FaultyU32:
      return slot == Slot::FaultyU32;
    case ValueKind::FaultyBool:
      return slot == Slot::FaultyBool;
    case ValueKind::Record:
      return field.record == Record::V2 && slot == Slot::Point;
    case ValueKind::List:
      return slot == Slot::Flag;
    case ValueKind::Any:
      break;
  }
  return false;
}

template <std::size_t N>
constexpr bool destinations_fit(const std::array<Field, N>& fields) {
  for (const Field& field : fields)
    if (!destination_fits(field)) return false;
  return true;
}

struct RecordSchema {
  std::string_view expecting;   ///< what a value of the wrong kind is told it should have been
  std::string_view count_text;  ///< what a positional array too short is told
  std::span<const Field> fields;
  std::uint32_t required = 0;  ///< bit i set when key i must be given
};

/// The required keys of a table as bits, checked in one step when an object closes.
constexpr std::uint32_t required_bits(std::span<const Field> fields) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required) bits |= std::uint32_t{1} << i;
  return bits;
}

namespace key_table {
using K = ValueKind;
using R = Record;
inline constexpr std::array<Field, 24> track{{
    {"label", K::Text, to<&TrackFields::label>},
    {"creator", K::Text, to<&TrackFields::creator>},
    {"description", K::Text, to<&TrackFields::description>},
    {"duration", K::U32, to<&TrackFields::duration>},
    {"version", K::Text, to<&TrackFields::version>, true},
    {"lines", K::List, {}, false, R::Line},
    {"layers", K::List, {}, false, R::Layer},
    {"riders", K::List, to<&TrackFields::riders_given>, false, R::Rider},
    {"script", K::Text},
    {"startPosition", K::Record, to<&TrackFields::start_position>, false, R::V2},
    {"linesArray", K::List, {}, false, R::ArrayLine},
    {"startZoom", K::Float},
    {"zeroStart", K::Bool, to<&TrackFields::zero_start>},
    {"triggers", K::List, {}, false, R::LegacyZoomTrigger},
    {"gameTriggers", K::List, {}, false, R::Trigger},
    {"xGravity", K::Float},
    {"yGravity", K::Float},
    {"gravityWellSize", K::Double, to<&TrackFields::gravity_well_size>},
    {"bgR", K::U32, to<&TrackFields::bg_red>},
    {"bgG", K::U32, to<&TrackFields::bg_green>},
    {"bgB", K::U32, to<&TrackFields::bg_blue>},
    {"lineR", K::U32, to<&TrackFields::line_red>},
    {"lineG", K::U32, to<&TrackFields::line_green>},
    {"lineB", K::U32, to<&TrackFields::line_blue>},
}};
inline constexpr std::array<Field, 12> line{{
    {"id", K::U32, to<&LineFields::id>, true},
    {"type", K::Byte, to<&LineFields::type>, true},
    {"x1", K::Double, to<&LineFields::x1>, true},
    {"y1", K::Double, to<&LineFields::y1>, true},
    {"x2", K::Double, to<&LineFields::x2>, true},
    {"y2", K::Double, to<&LineFields::y2>, true},
    {"flipped", K::FaultyBool, to<&LineFields::flipped>},
    {"leftExtended", K::FaultyBool, to<&LineFields::left_extended>},
    {"rightExtended", K::FaultyBool, to<&LineFields::right_extended>},
    {"extended", K::Byte, to<&LineFields::extended>},
    {"multiplier", K::Double, to<&LineFields::multiplier>},
    {"width", K::Double, to<&LineFields::width>},
}};
inline constexpr std::array<Field, 7> layer{{
    {"id", K::U32, to<&LayerFields::id>, true},
    {"type", K::Byte},
    {"name", K::Text, to<&LayerFields::name>, true},
    {"visible", K::Bool, to<&LayerFields::visible>, true},
    {"editable", K::Bool, to<&LayerFields::editable>},
    {"folderId", K::FaultyU32, to<&LayerFields::folder_id>},
    {"size", K::U32, to<&LayerFields::size>},
}};
inline constexpr std::array<Field, 4> rider{{
    {"startPosition", K::Record, to<&RiderFields::start_position>, true, R::V2},
    {"startVelocity", K::Record, to<&RiderFields::start_velocity>, true, R::V2},
    {"startAngle", K::Double},
    {"remountable", K::FaultyBool, to<&RiderFields::remountable>},
}};
inline constexpr std::array<Field, 2> v2{{
    {"x", K::Double, to<&V2::x>, true},
    {"y", K::Double, to<&V2::y>, true},
}};
inline constexpr std::array<Field, 10> trigger{{
    {"triggerType", K::Byte, to<&TriggerFields::trigger_type>, true},
    {"start", K::U32, to<&TriggerFields::start>, true},
    {"end", K::U32, to<&TriggerFields::end>, true},
    {"zoomTarget", K::Float, to<&TriggerFields::zoom_target>, true},
    {"backgroundred", K::FaultyU32, to<&TriggerFields::background_red>},
    {"backgroundgreen", K::FaultyU32, to<&TriggerFields::background_green>},
    {"backgroundblue", K::FaultyU32, to<&TriggerFields::background_blue>},
    {"lineRed", K::FaultyU32, to<&TriggerFields::line_red>},
    {"lineGreen", K::FaultyU32, to<&TriggerFields::line_green>},
    {"lineBlue", K::FaultyU32, to<&TriggerFields::line_blue>},
}};
// Zoom triggers of old editors: checked, nothing of them kept.
inline constexpr std::array<Field, 4> legacy_zoom_trigger{{
    {"ID", K::U32, {}, true},
    {"zoom", K::Bool, {}, true},
    {"target", K::Float, {}, true},
    {"frames", K::U32, {}, true},
}};
static_assert(destinations_fit(track) && destinations_fit(line) && destinations_fit(layer) &&
              destinations_fit(rider) && destinations_fit(v2) && destinations_fit(trigger) &&
              destinations_fit(legacy_zoom_trigger));
}  // namespace key_table

inline constexpr RecordSchema schemas[] = {
    {"struct JsonTrack", "struct JsonTrack with 24 elements", key_table::track,
     required_bits(key_table::track)},
    {"struct JsonLine", "struct JsonLine with 12 elements", key_table::line,
     required_bits(key_table::line)},
    {"struct JsonLayer", "struct JsonLayer with 7 elements", key_table::layer,
     required_bits(key_table::layer)},
    {"struct JsonRider", "struct JsonRider with 4 elements", key_table::rider,
     required_bits(key_table::rider)},
    {"struct V2", "struct V2 with 2 elements", key_table::v2, required_bits(key_table::v2)},
    {"struct MorvaneJsonTrigger", "struct MorvaneJsonTrigger with 10 elements", key_table::trigger,
     required_bits(key_table::trigger)},
    {"struct MorvaneJsonLegacyZoomTrigger", "struct MorvaneJsonLegacyZoomTrigger with 4 elements",
     key_table::legacy_zoom_trigger, required_bits(key_table::legacy_zoom_trigger)},
    {"an array representing a line", "", {}, 0},
};

/// The table of a record; ArrayLine has no keys and an empty table.
[[nodiscard]] inline const RecordSchema& schema_of(Record record) {
  return schemas[static_cast<std::size_t>(record)];
}

/// The index of `key` in the record's table, or -1. Exact match, case included.
[[nodiscard]] int find_key(const RecordSchema& schema, std::string_view key, int hint);

/// `MorvaneJsonTrigger { trigger_type: 1, ... }`, what InvalidTriggerFormat carries.
[[nodiscard]] std::string debug_text(const TriggerFields& trigger);

}  // namespace zandolo::format_json::schema
