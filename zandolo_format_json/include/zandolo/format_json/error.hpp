#pragma once

#include <cstddef>
#include <string>

#include "zandolo/format_core/debug_text.hpp"

namespace zandolo::format_json {

/// A failure of the JSON parse, where the parser stood: line and column from 1, columns in bytes.
struct JsonParseError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 1;
  bool operator==(const JsonParseError&) const = default;
};

/// The failure beneath JsonReadError::Kind::Other.
struct JsonOtherError {
  enum class Kind {
    Utf8,
    Parse,
    IntegerRange,
    Cancelled,    ///< the caller stopped the read; its result was no longer wanted
    OutOfMemory,  ///< the track did not fit in memory
  };
  Kind kind = Kind::Parse;
  format_core::Utf8Error utf8;  ///< for Utf8
  JsonParseError parse;         ///< for Parse
  bool operator==(const JsonOtherError&) const = default;
};

struct JsonReadError {
  enum class Kind {
    UnsupportedGridVersion,
    UnsupportedLineType,
    UnsupportedTriggerType,
    InvalidTriggerFormat,
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;      ///< the payload of the variants that carry one
  JsonOtherError other;  ///< for Other
  bool operator==(const JsonReadError&) const = default;
};

[[nodiscard]] std::string debug_form(const JsonParseError& error);
[[nodiscard]] std::string debug_form(const JsonOtherError& error);
/// The one line users read: `UnsupportedGridVersion("7.0")`, `Other(...)`, ...
[[nodiscard]] std::string debug_form(const JsonReadError& error);

}  // namespace zandolo::format_json
