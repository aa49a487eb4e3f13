#include "zandolo/format_json/reader.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "byte_stream.hpp"
//
#include <rapidjson/error/en.h>

#include "handler.hpp"

namespace zandolo::format_json::reader {
namespace {

using format_core::Track;

JsonReadError parse_error(std::span<const std::byte> bytes, std::string message,
                          std::size_t offset) {
  offset = std::min(offset, bytes.size());
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  const auto line = static_cast<std::size_t>(std::count(text, text + offset, '\n'));
  const std::string_view before(text, offset);
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  JsonReadError error;
  error.other.kind = JsonOtherError::Kind::Parse;
  error.other.parse = JsonParseError{std::move(message), line + 1, offset - line_start + 1};
  return error;
}

std::expected<Track, JsonReadError> read_bytes(std::span<const std::byte> bytes) {
  if (const auto utf8 = format_core::find_utf8_error(bytes)) {
    JsonReadError error;
    error.other.kind = JsonOtherError::Kind::Utf8;
    error.other.utf8 = *utf8;
    return std::unexpected(std::move(error));
  }
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  ByteStream stream(text, bytes.size());
  auto handler = std::make_unique<event_handler::Handler>(
      stream, !bytes.empty() && std::memchr(text, '\\', bytes.size()));
  const rapidjson::ParseResult result = handler->parse();
  if (result.Code() == rapidjson::kParseErrorTermination) {
    return std::unexpected(
        parse_error(bytes, std::move(handler->error_message), handler->error_offset));
  }
  if (result.IsError()) {
    return std::unexpected(
        parse_error(bytes, rapidjson::GetParseError_En(result.Code()), result.Offset()));
  }
  // The parser takes a NUL byte for the end of the text; whatever follows one is still there.
  if (stream.Tell() != bytes.size())
    return std::unexpected(parse_error(bytes, "trailing characters", stream.Tell()));
  return handler->assembly().finish(std::move(handler->track()));
}

}  // namespace

std::expected<Track, JsonReadError> read(std::span<const std::byte> bytes) {
  try {
    return read_bytes(bytes);
  } catch (const std::bad_alloc&) {
    // Every allocation follows bytes actually read, so only a file larger than memory gets here.
    return std::unexpected(parse_error({}, "out of memory", 0));
  }
}

}  // namespace zandolo::format_json::reader
