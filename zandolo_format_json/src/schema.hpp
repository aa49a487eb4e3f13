#pragma once

// The records of a JSON track file: their keys in order, what each key accepts, and which keys
// must be there. The reader walks these tables; nothing here knows about the parser.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

struct Field {
  std::string_view key;
  ValueKind kind;
  bool required = false;
  Record record = Record::Track;  ///< for Record and List
};

struct RecordSchema {
  std::string_view expecting;   ///< what a value of the wrong kind is told it should have been
  std::string_view count_text;  ///< what a positional array too short is told
  std::span<const Field> fields;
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

namespace key_table {
using K = ValueKind;
using R = Record;
inline constexpr std::array<Field, 24> track{{
    {"label", K::Text},
    {"creator", K::Text},
    {"description", K::Text},
    {"duration", K::U32},
    {"version", K::Text, true},
    {"lines", K::List, false, R::Line},
    {"layers", K::List, false, R::Layer},
    {"riders", K::List, false, R::Rider},
    {"script", K::Text},
    {"startPosition", K::Record, false, R::V2},
    {"linesArray", K::List, false, R::ArrayLine},
    {"startZoom", K::Float},
    {"zeroStart", K::Bool},
    {"triggers", K::List, false, R::LegacyZoomTrigger},
    {"gameTriggers", K::List, false, R::Trigger},
    {"xGravity", K::Float},
    {"yGravity", K::Float},
    {"gravityWellSize", K::Double},
    {"bgR", K::U32},
    {"bgG", K::U32},
    {"bgB", K::U32},
    {"lineR", K::U32},
    {"lineG", K::U32},
    {"lineB", K::U32},
}};
inline constexpr std::array<Field, 12> line{{
    {"id", K::U32, true},
    {"type", K::Byte, true},
    {"x1", K::Double, true},
    {"y1", K::Double, true},
    {"x2", K::Double, true},
    {"y2", K::Double, true},
    {"flipped", K::FaultyBool},
    {"leftExtended", K::FaultyBool},
    {"rightExtended", K::FaultyBool},
    {"extended", K::Byte},
    {"multiplier", K::Double},
    {"width", K::Double},
}};
inline constexpr std::array<Field, 7> layer{{
    {"id", K::U32, true},
    {"type", K::Byte},
    {"name", K::Text, true},
    {"visible", K::Bool, true},
    {"editable", K::Bool},
    {"folderId", K::FaultyU32},
    {"size", K::U32},
}};
inline constexpr std::array<Field, 4> rider{{
    {"startPosition", K::Record, true, R::V2},
    {"startVelocity", K::Record, true, R::V2},
    {"startAngle", K::Double},
    {"remountable", K::FaultyBool},
}};
inline constexpr std::array<Field, 2> v2{{
    {"x", K::Double, true},
    {"y", K::Double, true},
}};
inline constexpr std::array<Field, 10> trigger{{
    {"triggerType", K::Byte, true},
    {"start", K::U32, true},
    {"end", K::U32, true},
    {"zoomTarget", K::Float, true},
    {"backgroundred", K::FaultyU32},
    {"backgroundgreen", K::FaultyU32},
    {"backgroundblue", K::FaultyU32},
    {"lineRed", K::FaultyU32},
    {"lineGreen", K::FaultyU32},
    {"lineBlue", K::FaultyU32},
}};
inline constexpr std::array<Field, 4> legacy_zoom_trigger{{
    {"ID", K::U32, true},
    {"zoom", K::Bool, true},
    {"target", K::Float, true},
    {"frames", K::U32, true},
}};
}  // namespace key_table

inline constexpr RecordSchema schemas[] = {
    {"struct JsonTrack", "struct JsonTrack with 24 elements", key_table::track},
    {"struct JsonLine", "struct JsonLine with 12 elements", key_table::line},
    {"struct JsonLayer", "struct JsonLayer with 7 elements", key_table::layer},
    {"struct JsonRider", "struct JsonRider with 4 elements", key_table::rider},
    {"struct V2", "struct V2 with 2 elements", key_table::v2},
    {"struct MorvaneJsonTrigger", "struct MorvaneJsonTrigger with 10 elements", key_table::trigger},
    {"struct MorvaneJsonLegacyZoomTrigger", "struct MorvaneJsonLegacyZoomTrigger with 4 elements",
     key_table::legacy_zoom_trigger},
    {"an array representing a line", "", {}},
};

/// The table of a record; ArrayLine has no keys and an empty table.
[[nodiscard]] inline const RecordSchema& schema_of(Record record) {
  return schemas[static_cast<std::size_t>(record)];
}

/// The index of `key` in the record's table, or -1. Exact match, case included.
[[nodiscard]] int find_key(const RecordSchema& schema, std::string_view key, int hint);

}  // namespace zandolo::format_json::schema
