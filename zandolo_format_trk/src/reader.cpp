#include "zandolo/format_trk/reader.hpp"

namespace zandolo::format_trk {

// Placeholder until the reader lands: every file reads as cut off.
std::string debug_form(const TrkOtherError&) { return "Error(\"failed to fill whole buffer\")"; }
std::string debug_form(const TrkReadError& error) { return "Other(" + debug_form(error.other) + ")"; }

namespace reader {
std::expected<format_core::Track, TrkReadError> read(std::span<const std::byte>) {
  return std::unexpected(TrkReadError::end_of_data());
}
}  // namespace reader

}  // namespace zandolo::format_trk
