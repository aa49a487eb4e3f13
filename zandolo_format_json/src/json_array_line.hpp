#pragma once

// The compact line form of "linesArray": [kind, id, x1, y1, x2, y2, ...], where the kind in
// element 0 fixes how many elements follow and what each one holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "schema.hpp"

namespace zandolo::format_json::json_array_line {

using schema::ArrayLine;

enum class Shape : std::uint8_t { Standard, Acceleration, Scenery };

namespace element_table {
using K = schema::ValueKind;
using schema::to;
// Every element must be given: a compact line has no null elements.
/// Standard lines stop after element 7; acceleration lines have 8 or all 11 elements.
inline constexpr std::array<schema::Field, 11> solid{{
    {"kind", K::Byte, {}, true},  // read by the handler itself: it decides the table
    {"id", K::U32, to<&ArrayLine::id>, true},
    {"x1", K::Double, to<&ArrayLine::x1>, true},
    {"y1", K::Double, to<&ArrayLine::y1>, true},
    {"x2", K::Double, to<&ArrayLine::x2>, true},
    {"y2", K::Double, to<&ArrayLine::y2>, true},
    {"extended", K::Byte, to<&ArrayLine::extension_bits>, true},
    {"flipped", K::Bool, to<&ArrayLine::flipped>, true},
    {"unused", K::Any, {}, true},  // room for fields nobody reads any more
    {"unused", K::Any, {}, true},
    {"multiplier", K::U32, to<&ArrayLine::multiplier>, true},
}};
inline constexpr std::array<schema::Field, 6> scenery{{
    {"kind", K::Byte, {}, true},
    {"id", K::FaultyU32, to<&ArrayLine::scenery_id>, true},
    {"x1", K::Double, to<&ArrayLine::x1>, true},
    {"y1", K::Double, to<&ArrayLine::y1>, true},
    {"x2", K::Double, to<&ArrayLine::x2>, true},
    {"y2", K::Double, to<&ArrayLine::y2>, true},
}};
static_assert(schema::destinations_fit(solid) && schema::destinations_fit(scenery));
}  // namespace element_table

/// Kinds 0, 1 and 2 exist; "Unknown line type: 3" for the others.
[[nodiscard]] std::optional<std::string> check_kind(std::uint8_t kind);

/// What element `index` (1 or more) of a line of `kind` holds and where it goes; nothing past
/// the last element.
[[nodiscard]] const schema::Field* element(std::uint8_t kind, std::size_t index);

/// At the closing bracket: the message for a line cut short, given its kind (absent when the
/// array is empty) and its number of elements.
[[nodiscard]] std::optional<std::string> check_length(std::optional<std::uint8_t> kind,
                                                      std::size_t count);

}  // namespace zandolo::format_json::json_array_line
