#include "json_array_line.hpp"

namespace zandolo::format_json::json_array_line {

using schema::ValueKind;

std::optional<std::string> check_kind(std::uint8_t kind) {
  if (kind <= 2) return std::nullopt;
  return "Unknown line type: " + std::to_string(kind);
}

std::optional<ValueKind> element_kind(std::uint8_t kind, std::size_t index) {
  if (kind == 2) {
    if (index == 1) return ValueKind::FaultyU32;
    if (index <= 5) return ValueKind::Double;
    return std::nullopt;
  }
  switch (index) {
    case 1:
      return ValueKind::U32;
    case 2:
    case 3:
    case 4:
    case 5:
      return ValueKind::Double;
    case 6:
      return ValueKind::Byte;
    case 7:
      return ValueKind::Bool;
    default:
      break;
  }
  if (kind != 1) return std::nullopt;
  if (index == 8 || index == 9) return ValueKind::Any;  // room for fields nobody reads any more
  if (index == 10) return ValueKind::U32;
  return std::nullopt;
}

void set_double(ArrayLine& line, std::size_t index, double value) {
  switch (index) {
    case 2:
      line.x1 = value;
      break;
    case 3:
      line.y1 = value;
      break;
    case 4:
      line.x2 = value;
      break;
    case 5:
      line.y2 = value;
      break;
    default:
      break;
  }
}

void set_integer(ArrayLine& line, std::size_t index, std::uint32_t value) {
  switch (index) {
    case 1:
      line.id = value;
      break;
    case 6:
      line.extension_bits = static_cast<std::uint8_t>(value);
      break;
    case 10:
      line.multiplier = value;
      break;
    default:
      break;
  }
}

std::optional<std::string> check_length(std::optional<std::uint8_t> kind, std::size_t count) {
  bool complete = false;
  if (kind) {
    switch (*kind) {
      case 0:
        complete = count == 8;
        break;
      case 1:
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
