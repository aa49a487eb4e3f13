#pragma once

// How a .trk file is laid out, shared by the reader and the writer so the two cannot drift.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zandolo::format_trk::layout {

/// The first four bytes: T, R, K and 0xF2.
inline constexpr std::uint8_t magic[4] = {0x54, 0x52, 0x4B, 0xF2};
inline constexpr std::string_view magic_text = "TRK\xF2";
/// The version the writer puts after the magic; the reader takes 0 and 1 alike.
inline constexpr std::uint8_t newest_version = 1;
/// The tag that opens the metadata section after the last line record: "META".
inline constexpr std::uint8_t meta_tag[4] = {0x4D, 0x45, 0x54, 0x41};
inline constexpr std::string_view meta_tag_text = "META";

// Names in the feature string, separated by ';'.
inline constexpr char feature_separator = ';';
inline constexpr std::string_view feature_grid_6_1 = "6.1";
inline constexpr std::string_view feature_song_info = "SONGINFO";
inline constexpr std::string_view feature_red_multiplier = "REDMULTIPLIER";
inline constexpr std::string_view feature_scenery_width = "SCENERYWIDTH";
inline constexpr std::string_view feature_ignorable_trigger = "IGNORABLE_TRIGGER";
inline constexpr std::string_view feature_zero_start = "ZEROSTART";
inline constexpr std::string_view feature_remount = "REMOUNT";

/// The metadata key whose value reaches the track.
inline constexpr std::string_view gravity_well_size_key = "GRAVITYWELLSIZE";

// A line record's first byte: the kind in the low five bits, the flags in the top three.
inline constexpr std::uint8_t kind_mask = 0x1F;
inline constexpr std::uint8_t left_extended_bit = 0x20;
inline constexpr std::uint8_t right_extended_bit = 0x40;
inline constexpr std::uint8_t flipped_bit = 0x80;
inline constexpr std::uint8_t scenery_kind = 0;
inline constexpr std::uint8_t standard_kind = 1;
inline constexpr std::uint8_t acceleration_kind = 2;

/// A scenery width byte holds tenths.
inline constexpr double width_scale = 10.0;

// Record sizes: four 64-bit floats of endpoints, a 32-bit line ID, and the two 32-bit
// extension fields of an extended line.
inline constexpr std::size_t endpoints_size = 4 * sizeof(double);
inline constexpr std::size_t line_id_size = 4;
inline constexpr std::size_t extension_size = 8;
/// The first byte and the endpoints: a scenery record without a width byte.
inline constexpr std::size_t smallest_scenery_record = 1 + endpoints_size;

}  // namespace zandolo::format_trk::layout
