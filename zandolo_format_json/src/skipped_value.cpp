// Values of keys the reader does not know are read here, bracket by bracket. The parser keeps
// eight bytes on its stack for every open bracket; a value nobody reads may nest millions deep
// (nothing limits it), so it gets one bit per bracket instead. Everything the parser would
// refuse is refused with the parser's own message at the parser's own offset.

#include "handler.hpp"
//
#include <rapidjson/error/en.h>

namespace zandolo::format_json::event_handler {
namespace {

/// Where the parser stands inside a skipped value, named as the parser names its states.
enum class State : std::uint8_t {
  ArrayInitial,       ///< after "["
  Element,            ///< after an element
  ElementDelimiter,   ///< after "," in an array
  ObjectInitial,      ///< after "{"
  MemberKey,          ///< after a key
  KeyValueDelimiter,  ///< after ":"
  MemberValue,        ///< after a member's value
  MemberDelimiter,    ///< after "," in an object
};

/// The parser's error for a token it did not expect (or the end of the text) in `state`.
rapidjson::ParseErrorCode unexpected_token(State state) {
  switch (state) {
    case State::ObjectInitial:
    case State::MemberDelimiter:
      return rapidjson::kParseErrorObjectMissName;
    case State::MemberKey:
      return rapidjson::kParseErrorObjectMissColon;
    case State::MemberValue:
      return rapidjson::kParseErrorObjectMissCommaOrCurlyBracket;
    case State::Element:
      return rapidjson::kParseErrorArrayMissCommaOrSquareBracket;
    case State::ArrayInitial:
    case State::ElementDelimiter:
    case State::KeyValueDelimiter:
      break;
  }
  return rapidjson::kParseErrorValueInvalid;
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

/// Tokens between two looks at the stop flag.
constexpr std::size_t tokens_per_stop_check = std::size_t{1} << 16;

}  // namespace

/// The stream stands on the opening bracket of a skipped array or object. Reads it whole and
/// leaves the stream one byte before its closing bracket: the parser steps over the opening
/// one next, and then sees a value that closes at once.
bool Handler::skip_nested_value() {
  const char* const begin = stream_.begin;
  const char* const end = stream_.end;
  const char* p = stream_.src;
  std::vector<std::uint64_t>& objects = skip_brackets_;  // bit set: that bracket is an object
  objects.clear();
  std::size_t depth = 0;
  const auto open = [&](char bracket) {
    if (depth / 64 == objects.size()) objects.push_back(0);
    const std::uint64_t bit = std::uint64_t{1} << (depth % 64);
    if (bracket == '{')
      objects[depth / 64] |= bit;
    else
      objects[depth / 64] &= ~bit;
    ++depth;
    ++p;
    return bracket == '{' ? State::ObjectInitial : State::ArrayInitial;
  };
  const auto fail_with = [&](rapidjson::ParseErrorCode code, std::size_t offset) {
    return fail(rapidjson::GetParseError_En(code), offset);
  };
  /// A string (value or key), number or literal, read by the parser itself so that its checks
  /// and messages are the parser's and the handler's own.
  const auto scalar = [&] {
    stream_.src = p;
    const rapidjson::ParseResult result =
        skip_parser_.Parse<parse_flags | rapidjson::kParseStopWhenDoneFlag>(stream_, *this);
    p = stream_.src;
    if (result.Code() == rapidjson::kParseErrorTermination) return false;  // the handler's own
    if (result.IsError()) return fail_with(result.Code(), result.Offset());
    return true;
  };

  State state = open(*p);
  for (std::size_t tokens = 1;; ++tokens) {
    if (tokens % tokens_per_stop_check == 0 && stop_.stop_requested()) return cancel();
    while (p < end && is_space(*p)) ++p;
    // The parser takes a NUL byte, like the end of the text, for a token it cannot use.
    const char c = p < end ? *p : '\0';
    bool closes = false;
    if (c != '\0') {
      switch (state) {
        case State::ArrayInitial:
        case State::ElementDelimiter:
        case State::KeyValueDelimiter:
          if (c == '[' || c == '{') {
            state = open(c);
            continue;
          }
          if (c == ']' && state == State::ArrayInitial) {
            closes = true;
            break;
          }
          if (c == ']' || c == '}' || c == ',' || c == ':') break;  // no value, or "[1,]"
          if (!scalar()) return false;
          state = state == State::KeyValueDelimiter ? State::MemberValue : State::Element;
          continue;
        case State::Element:
          if (c == ',') {
            state = State::ElementDelimiter;
            ++p;
            continue;
          }
          closes = c == ']';
          break;
        case State::MemberValue:
          if (c == ',') {
            state = State::MemberDelimiter;
            ++p;
            continue;
          }
          closes = c == '}';
          break;
        case State::ObjectInitial:
        case State::MemberDelimiter:
          if (c == '"') {
            if (!scalar()) return false;
            state = State::MemberKey;
            continue;
          }
          closes = c == '}' && state == State::ObjectInitial;  // "{"a":1,}" lacks a key
          break;
        case State::MemberKey:
          if (c == ':') {
            state = State::KeyValueDelimiter;
            ++p;
            continue;
          }
          break;
      }
    }
    if (!closes) return fail_with(unexpected_token(state), static_cast<std::size_t>(p - begin));
    if (--depth == 0) {
      stream_.src = p - 1;
      return true;
    }
    const bool in_object = (objects[(depth - 1) / 64] >> ((depth - 1) % 64)) & 1;
    state = in_object ? State::MemberValue : State::Element;
    ++p;
  }
}

}  // namespace zandolo::format_json::event_handler
