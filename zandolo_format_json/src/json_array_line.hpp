#pragma once

// The compact line form of "linesArray": [kind, id, x1, y1, x2, y2, ...], where the kind in
// element 0 fixes how many elements follow and what each one holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "schema.hpp"

namespace zandolo::format_json::json_array_line {

enum class Shape : std::uint8_t { Standard, Acceleration, Scenery };

/// One decoded compact line.
struct ArrayLine {
  Shape shape = Shape::Standard;
  std::uint32_t id = 0;          ///< standard and acceleration lines
  schema::FaultyU32 scenery_id;  ///< scenery lines; read and checked, never used
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  std::uint8_t extension_bits = 0;  ///< bit 0 left, bit 1 right; the other bits mean nothing
  bool flipped = false;
  std::uint32_t multiplier = 1;  ///< acceleration lines; 1 when the line has 8 elements
};

/// Kinds 0, 1 and 2 exist; "Unknown line type: 3" for the others.
[[nodiscard]] std::optional<std::string> check_kind(std::uint8_t kind);

/// What element `index` (1 or more) of a line of `kind` holds; nothing past the last element.
[[nodiscard]] std::optional<schema::ValueKind> element_kind(std::uint8_t kind, std::size_t index);

/// Stores element `index` (1 or more) once it has been read as element_kind says.
void set_double(ArrayLine& line, std::size_t index, double value);
void set_integer(ArrayLine& line, std::size_t index, std::uint32_t value);

/// At the closing bracket: the message for a line cut short, given its kind (absent when the
/// array is empty) and its number of elements.
[[nodiscard]] std::optional<std::string> check_length(std::optional<std::uint8_t> kind,
                                                      std::size_t count);

}  // namespace zandolo::format_json::json_array_line
