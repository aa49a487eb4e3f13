#include "schema.hpp"

#include <cstring>

namespace zandolo::format_json::schema {

namespace {
constexpr RecordSchema schemas[] = {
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
}  // namespace

const RecordSchema& schema_of(Record record) { return schemas[static_cast<std::size_t>(record)]; }

int find_key(const RecordSchema& schema, std::string_view key, int hint) {
  const auto& fields = schema.fields;
  const auto matches = [&](std::size_t i) {
    return fields[i].key.size() == key.size() && std::memcmp(fields[i].key.data(), key.data(), key.size()) == 0;
  };
  // Editors write every record's keys in one order, so the key after the last one usually matches.
  if (hint >= 0 && static_cast<std::size_t>(hint) < fields.size() && matches(static_cast<std::size_t>(hint))) return hint;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (matches(i)) return static_cast<int>(i);
  return -1;
}

std::string debug_text(const FaultyU32& value) {
  return (value.valid ? "Valid(" : "Invalid(") + std::to_string(value.value) + ")";
}

}  // namespace zandolo::format_json::schema
