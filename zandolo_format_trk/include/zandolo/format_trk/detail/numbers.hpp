#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The number grammar of song offsets and metadata values, shared by the reader and its tests.
namespace zandolo::format_trk::detail {

/// Signed decimals with optional exponent, a leading "+" or "-", and "inf", "infinity" or "nan"
/// in any case; nothing around them. Too large reads as infinity, too small as zero.
[[nodiscard]] std::optional<double> parse_f64(std::string_view text);
[[nodiscard]] std::optional<float> parse_f32(std::string_view text);
/// A decimal with an optional leading "+" or "-"; absent when it does not fit 32 bits.
[[nodiscard]] std::optional<std::int32_t> parse_i32(std::string_view text);

}  // namespace zandolo::format_trk::detail
