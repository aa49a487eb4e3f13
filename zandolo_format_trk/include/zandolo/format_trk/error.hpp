#pragma once

#include <string>

#include "zandolo/format_core/debug_text.hpp"

namespace zandolo::format_trk {

/// The failure beneath TrkReadError::Kind::Other.
struct TrkOtherError {
  enum class Kind {
    EndOfData,     ///< the file stops inside a field
    Utf8,          ///< a text is not UTF-8
    IntegerParse,  ///< not a decimal 32-bit integer (too big counts here too)
    FloatParse,    ///< not a decimal float
    IntegerRange,  ///< a colour outside 0 to 255, a negative trigger start, end or line field
    Cancelled,     ///< the caller stopped the read; its result was no longer wanted
    OutOfMemory,   ///< the track did not fit in memory
  };
  Kind kind = Kind::EndOfData;
  format_core::Utf8Error utf8;  ///< for Utf8
  std::string text;             ///< the offending number as written, for the number kinds
  bool operator==(const TrkOtherError&) const = default;
};

struct TrkReadError {
  enum class Kind {
    InvalidMagicNumber,
    UnsupportedTrackVersion,
    InvalidSongFormat,
    UnsupportedLineType,
    InvalidKeyValue,
    EmptyTriggerData,
    InvalidTriggerData,
    UnsupportedTriggerType,
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;     ///< the payload of the variants that carry one
  TrkOtherError other;  ///< for Other
  bool operator==(const TrkReadError&) const = default;

  [[nodiscard]] static TrkReadError end_of_data() { return TrkReadError{Kind::Other, {}, {}}; }
  [[nodiscard]] static TrkReadError utf8(format_core::Utf8Error error) {
    return TrkReadError{Kind::Other, {}, {TrkOtherError::Kind::Utf8, error, {}}};
  }
  /// Other with a number that would not parse or lies out of range.
  [[nodiscard]] static TrkReadError number(TrkOtherError::Kind kind, std::string text) {
    return TrkReadError{Kind::Other, {}, {kind, {}, std::move(text)}};
  }
  [[nodiscard]] static TrkReadError other_error(TrkOtherError::Kind kind) {
    return TrkReadError{Kind::Other, {}, {kind, {}, {}}};
  }
  [[nodiscard]] static TrkReadError with_text(Kind kind, std::string text) {
    return TrkReadError{kind, std::move(text), {}};
  }
};

/// `EndOfData("failed to fill whole buffer")`, `IntegerRange("256")`, `Cancelled`, ...
[[nodiscard]] std::string debug_form(const TrkOtherError& error);
/// The one line users read: `InvalidMagicNumber("[00, 01, AB, FF]")`, `EmptyTriggerData`, ...
[[nodiscard]] std::string debug_form(const TrkReadError& error);

}  // namespace zandolo::format_trk
