#include "zandolo/format_json/reader.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "json_parser.hpp"
//
#include <rapidjson/error/en.h>

#include "handler.hpp"
#include "zandolo/format_json/detail/read_paths.hpp"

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

JsonReadError other_error(JsonOtherError::Kind kind) {
  JsonReadError error;
  error.other.kind = kind;
  return error;
}

/// The first fault of UTF-8 in the file, checked a slice at a time with a look at the stop flag
/// between slices. A slice ends before a byte that starts a character, so only a character cut
/// off inside the file can end one: it gets the length the whole file gives it.
std::expected<std::optional<format_core::Utf8Error>, JsonReadError> first_utf8_error(
    std::span<const std::byte> bytes, const std::stop_token& stop) {
  constexpr std::size_t slice = std::size_t{1} << 20;
  const auto continues = [&](std::size_t i) {
    return (std::to_integer<unsigned>(bytes[i]) & 0xC0) == 0x80;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    if (stop.stop_requested()) return std::unexpected(other_error(JsonOtherError::Kind::Cancelled));
    std::size_t to = std::min(bytes.size(), at + slice);
    for (int back = 0; back < 3 && to < bytes.size() && to > at + 1 && continues(to); ++back) --to;
    if (auto error = format_core::find_utf8_error(bytes.subspan(at, to - at))) {
      error->valid_up_to += at;
      if (!error->error_len && to < bytes.size()) {
        const auto rest = bytes.subspan(error->valid_up_to);
        const auto fault =
            format_core::find_utf8_error(rest.first(std::min<std::size_t>(rest.size(), 4)));
        if (fault) error->error_len = fault->error_len;
      }
      return error;
    }
    at = to;
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

std::expected<Track, JsonReadError> read_full(std::span<const std::byte> bytes,
                                              const std::stop_token& stop,
                                              format_core::Progress* progress) {
  const auto utf8 = first_utf8_error(bytes, stop);
  if (!utf8) return std::unexpected(utf8.error());
  if (*utf8) {
    JsonReadError error;
    error.other.kind = JsonOtherError::Kind::Utf8;
    error.other.utf8 = **utf8;
    return std::unexpected(std::move(error));
  }
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  ByteStream stream(text, bytes.size());
  auto handler = std::make_unique<event_handler::Handler>(
      stream, !bytes.empty() && std::memchr(text, '\\', bytes.size()), stop, progress);
  const rapidjson::ParseResult result = handler->parse();
  if (handler->cancelled()) return std::unexpected(other_error(JsonOtherError::Kind::Cancelled));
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
  auto track = handler->assembly().finish(std::move(handler->track()), stop);
  if (track && progress) progress->done.store(bytes.size(), std::memory_order_relaxed);
  return track;
}

}  // namespace detail

std::expected<Track, JsonReadError> read(std::span<const std::byte> bytes, std::stop_token stop,
                                         format_core::Progress* progress) {
  try {
    // Small files are read whole before a thread could start.
    if (bytes.size() >= detail::quick_read_least) {
      if (auto track = detail::read_quick(bytes, stop, progress)) return std::move(*track);
    }
    return detail::read_full(bytes, stop, progress);
  } catch (const std::bad_alloc&) {
    // Every allocation follows bytes actually read (the parser's stack too), so only a file
    // near the memory limit gets here; the caller keeps running and says so.
    return std::unexpected(other_error(JsonOtherError::Kind::OutOfMemory));
  }
}

std::optional<std::expected<Track, JsonReadError>> read_streamed(ByteSource& source,
                                                                 std::size_t size,
                                                                 std::stop_token stop,
                                                                 format_core::Progress* progress) {
  if (size < detail::quick_read_least) return std::nullopt;
  try {
    return detail::read_quick(source, size, stop, progress);
  } catch (const std::bad_alloc&) {
    return std::unexpected(other_error(JsonOtherError::Kind::OutOfMemory));
  }
}

}  // namespace zandolo::format_json::reader
