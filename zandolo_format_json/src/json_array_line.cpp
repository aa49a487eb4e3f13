/*
 * Holds the shape rules of compact lines: the kind is checked first, then picks the row of each
 * later element, and the final count is checked at the closing bracket.
 */
#include "json_array_line.hpp"

namespace zandolo::format_json::json_array_line {

std::optional<std::string> check_kind(std::uint8_t kind) {
  if (kind <= 2) return std::nullopt;
  return "Unknown line type: " + std::to_string(kind);
}

const schema::Field* element(std::uint8_t kind, std::size_t index) {
  if (kind == static_cast<std::uint8_t>(Shape::Scenery)) {
    return index < element_table::scenery.size() ? &element_table::scenery[index] : nullptr;
  }
  // A standard line has no multiplier, so nothing past its flipped flag.
  const std::size_t size = kind == static_cast<std::uint8_t>(Shape::Acceleration) ? 11 : 8;
  // For kind 0, index 7 is the last row and index 8 gives null.
  return index < size ? &element_table::solid[index] : nullptr;
}

std::optional<std::string> check_length(std::optional<std::uint8_t> kind, std::size_t count) {
  bool complete = false;
  if (kind) {
    switch (*kind) {
      case 0:
        complete = count == 8;
        break;
      case 1:
        // Elements 8 and 9 are accepted one at a time, so a line of 9 or 10 elements is caught
        // only here.
        complete = count == 8 || count == 11;
        break;
      default:
        complete = count == 6;
        break;
    }
  }
  if (complete) return std::nullopt;
  return "invalid length " + std::to_string(count) + ", expected an array representing a line";
}

}  // namespace zandolo::format_json::json_array_line
