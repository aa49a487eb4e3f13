/*
 * Turns the JSON reader's error values into text. The JsonReadError overload writes the variant
 * name and then, in parentheses, either the quoted payload or, for Other, the form of the nested
 * error, which in turn hands Utf8 and Parse failures to their own overloads.
 */
#include "zandolo/format_json/error.hpp"

namespace zandolo::format_json {

using format_core::quoted_text;

std::string debug_form(const JsonParseError& error) {
  return "JsonParseError { message: " + quoted_text(error.message) +
         ", line: " + std::to_string(error.line) + ", column: " + std::to_string(error.column) +
         " }";
}

std::string debug_form(const JsonOtherError& error) {
  // There is no default case: IntegerRange breaks out to the return below the switch, which also
  // serves a value outside the enumerators.
  switch (error.kind) {
    case JsonOtherError::Kind::Utf8:
      return format_core::debug_form(error.utf8);
    case JsonOtherError::Kind::Parse:
      return debug_form(error.parse);
    case JsonOtherError::Kind::Cancelled:
      return "Cancelled";
    case JsonOtherError::Kind::OutOfMemory:
      return "OutOfMemory";
    case JsonOtherError::Kind::IntegerRange:
      break;
  }
  // Nothing more to say: a track or trigger colour did not fit one byte.
  return "IntegerRangeError";
}

namespace {
const char* variant_name(JsonReadError::Kind kind) {
  switch (kind) {
    case JsonReadError::Kind::UnsupportedGridVersion:
      return "UnsupportedGridVersion";
    case JsonReadError::Kind::UnsupportedLineType:
      return "UnsupportedLineType";
    case JsonReadError::Kind::UnsupportedTriggerType:
      return "UnsupportedTriggerType";
    case JsonReadError::Kind::InvalidTriggerFormat:
      return "InvalidTriggerFormat";
    case JsonReadError::Kind::Other:
      break;
  }
  return "Other";
}
}  // namespace

std::string debug_form(const JsonReadError& error) {
  std::string out = variant_name(error.kind);
  // A cancelled read gives Other(Cancelled). The text member is ignored here, just as the nested
  // error is ignored for the remaining kinds.
  if (error.kind == JsonReadError::Kind::Other) return out + '(' + debug_form(error.other) + ')';
  return out + '(' + quoted_text(error.text) + ')';
}

}  // namespace zandolo::format_json
