#pragma once

#include <string>

#include "zandolo/format_core/debug_text.hpp"

namespace zandolo::format_trk {

/// The failure beneath TrkReadError::Kind::Other.
struct TrkOtherError {
  enum class Kind { EndOfData, Utf8, IntegerParse, FloatParse, IntegerRange };
  Kind kind = Kind::EndOfData;
  format_core::Utf8Error utf8;  ///< for Utf8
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
};

[[nodiscard]] std::string debug_form(const TrkOtherError& error);
/// The one line users read: `InvalidMagicNumber("[00, 01, AB, FF]")`, `EmptyTriggerData`, ...
[[nodiscard]] std::string debug_form(const TrkReadError& error);

}  // namespace zandolo::format_trk
