#include "zandolo/format_json/reader.hpp"

namespace zandolo::format_json {

// Placeholder until the reader lands: every file fails to parse.
std::string debug_form(const JsonParseError& error) { return error.message; }
std::string debug_form(const JsonOtherError& error) { return debug_form(error.parse); }
std::string debug_form(const JsonReadError& error) { return "Other(" + debug_form(error.other) + ")"; }

namespace reader {
std::expected<format_core::Track, JsonReadError> read(std::span<const std::byte>) {
  return std::unexpected(JsonReadError{JsonReadError::Kind::Other, {}, {JsonOtherError::Kind::Parse, {}, {"not read yet", 1, 1}}});
}
}  // namespace reader

}  // namespace zandolo::format_json
