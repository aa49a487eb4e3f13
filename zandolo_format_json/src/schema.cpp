/*
 * Looks up JSON keys in the record tables by linear scan, and renders a decoded trigger as the
 * text an error carries, each optional colour passing through the FaultyU32 overload.
 */
#include "schema.hpp"

#include "numbers.hpp"

namespace zandolo::format_json::schema {

// The hint only saves time: a negative, too large or wrong one falls through to the full scan, so
// the result stays the same.
int find_key(const RecordSchema& schema, std::string_view key, int hint) {
  const auto& fields = schema.fields;
  const auto matches = [&](std::size_t i) {
    const std::string_view candidate = fields[i].key;
    if (candidate.size() != key.size()) return false;
    for (std::size_t k = 0; k < key.size(); ++k)  // keys are short: a call to memcmp costs more
      if (candidate[k] != key[k]) return false;
    return true;
  };
  // Editors write every record's keys in one order, so the key after the last one usually matches.
  if (hint >= 0 && static_cast<std::size_t>(hint) < fields.size() &&
      matches(static_cast<std::size_t>(hint)))
    return hint;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (matches(i)) return static_cast<int>(i);
  return -1;
}

std::string debug_text(const FaultyU32& value) {
  return (value.valid ? "Valid(" : "Invalid(") + std::to_string(value.value) + ")";
}

std::string debug_text(const TriggerFields& trigger) {
  // to_string promotes the 8-bit trigger_type to int, so 1 prints as "1", not as a character.
  std::string out = "MorvaneJsonTrigger { trigger_type: " + std::to_string(trigger.trigger_type) +
                    ", start: " + std::to_string(trigger.start) +
                    ", end: " + std::to_string(trigger.end) +
                    ", zoom_target: " + numbers::shortest_text(trigger.zoom_target);
  for (const TriggerColour& colour : trigger_colours) {
    const std::optional<FaultyU32>& value = trigger.*colour.value;
    out += ", ";
    out += colour.name;
    out += ": ";
    // A colour given as -1 prints Some(Invalid(-1)); an absent one prints None.
    out += value ? "Some(" + debug_text(*value) + ")" : std::string("None");
  }
  return out + " }";
}

}  // namespace zandolo::format_json::schema
