/*
 * Turns a read error into one line of text, the kind's name first and any payload in brackets
 * after it. A TrkReadError of kind Other wraps a TrkOtherError, so its debug_form calls the one
 * for the inner error and the names nest, as in Other(Cancelled).
 */
#include "zandolo/format_trk/error.hpp"

namespace zandolo::format_trk {
namespace {

const char* variant_name(TrkReadError::Kind kind) {
  using Kind = TrkReadError::Kind;
  switch (kind) {
    case Kind::InvalidMagicNumber:
      return "InvalidMagicNumber";
    case Kind::UnsupportedTrackVersion:
      return "UnsupportedTrackVersion";
    case Kind::InvalidSongFormat:
      return "InvalidSongFormat";
    case Kind::UnsupportedLineType:
      return "UnsupportedLineType";
    case Kind::InvalidKeyValue:
      return "InvalidKeyValue";
    case Kind::EmptyTriggerData:
      return "EmptyTriggerData";
    case Kind::InvalidTriggerData:
      return "InvalidTriggerData";
    case Kind::UnsupportedTriggerType:
      return "UnsupportedTriggerType";
    case Kind::Other:
      return "Other";
  }
  // Reached only by a value outside the listed kinds. With no default label in the switch, a
  // compiler's enum warnings can still point out a kind that was added but not named here.
  return "Other";
}

}  // namespace

std::string debug_form(const TrkOtherError& error) {
  using Kind = TrkOtherError::Kind;
  switch (error.kind) {
    case Kind::EndOfData:
      return "EndOfData(\"failed to fill whole buffer\")";
    case Kind::Utf8:
      // Only this kind reads `utf8`; the three number kinds read `text`, and the rest use neither.
      return format_core::debug_form(error.utf8);
    case Kind::IntegerParse:
      return "IntegerParse(" + format_core::quoted_text(error.text) + ')';
    case Kind::FloatParse:
      return "FloatParse(" + format_core::quoted_text(error.text) + ')';
    case Kind::IntegerRange:
      return "IntegerRange(" + format_core::quoted_text(error.text) + ')';
    case Kind::Cancelled:
      return "Cancelled";
    case Kind::OutOfMemory:
      return "OutOfMemory";
  }
  return "EndOfData(\"failed to fill whole buffer\")";
}

std::string debug_form(const TrkReadError& error) {
  std::string out{variant_name(error.kind)};
  if (error.kind == TrkReadError::Kind::Other) return out + '(' + debug_form(error.other) + ')';
  // This kind has no text to show, so the name stands without brackets.
  if (error.kind == TrkReadError::Kind::EmptyTriggerData) return out;
  return out + '(' + format_core::quoted_text(error.text) + ')';
}

}  // namespace zandolo::format_trk
