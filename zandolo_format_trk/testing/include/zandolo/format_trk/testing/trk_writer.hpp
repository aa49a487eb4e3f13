#pragma once

// A small .trk byte writer for tests, fuzz seeds and benchmark tracks: each call appends one
// field or record exactly as given, so a test can also write what the reader must refuse.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace zandolo::format_trk::testing {

/// Bytes from small numbers: bytes({0x54, 0x52}).
inline std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

struct Endpoints {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};

/// The optional parts of a standard or acceleration record; each is written only when set.
struct SolidExtras {
  std::optional<std::uint8_t> multiplier;    ///< with REDMULTIPLIER, acceleration lines
  std::optional<std::uint8_t> trigger_flag;  ///< with IGNORABLE_TRIGGER
  std::int16_t trigger_field = 0;            ///< the second trigger field, after a flag of 1
};

class TrkWriter {
 public:
  TrkWriter& raw(std::initializer_list<int> values) {
    for (const int value : values) u8(static_cast<std::uint8_t>(value));
    return *this;
  }
  TrkWriter& text(std::string_view text) {
    for (const char c : text) bytes_.push_back(static_cast<std::byte>(c));
    return *this;
  }
  TrkWriter& u8(std::uint8_t value) { return little_endian(value); }
  TrkWriter& u16(std::uint16_t value) { return little_endian(value); }
  TrkWriter& i16(std::int16_t value) { return little_endian(static_cast<std::uint16_t>(value)); }
  TrkWriter& u32(std::uint32_t value) { return little_endian(value); }
  TrkWriter& i32(std::int32_t value) { return little_endian(static_cast<std::uint32_t>(value)); }
  TrkWriter& f64(double value) { return little_endian(std::bit_cast<std::uint64_t>(value)); }

  TrkWriter& magic() { return raw({0x54, 0x52, 0x4B, 0xF2}); }
  TrkWriter& version(std::uint8_t version) { return u8(version); }
  /// The feature string with its 16-bit length.
  TrkWriter& features(std::string_view names) {
    u16(static_cast<std::uint16_t>(names.size()));
    return text(names);
  }
  /// Magic, version 1 and the features.
  TrkWriter& header(std::string_view names = "") { return magic().version(1).features(names); }
  /// The song-info text with its seven-bits-a-byte length.
  TrkWriter& song_info(std::string_view text_value) {
    std::size_t length = text_value.size();
    do {
      const auto low = static_cast<std::uint8_t>(length & 0x7F);
      length >>= 7;
      u8(length ? low | 0x80 : low);
    } while (length);
    return text(text_value);
  }
  TrkWriter& start(double x, double y, std::uint32_t line_count) {
    return f64(x).f64(y).u32(line_count);
  }
  TrkWriter& line_count(std::uint32_t count) { return start(0.0, 0.0, count); }

  /// A scenery record; `width` only with SCENERYWIDTH.
  TrkWriter& scenery(Endpoints at, std::optional<std::uint8_t> width = std::nullopt,
                     std::uint8_t flags = 0) {
    u8(flags);
    if (width) u8(*width);
    return endpoints(at);
  }
  /// A standard (kind 1) or acceleration (kind 2) record; `flags` holds the kind and flag bits,
  /// and bits 5 or 6 bring the two extension fields.
  TrkWriter& solid(std::uint8_t flags, std::int32_t id, Endpoints at, SolidExtras extras = {}) {
    u8(flags);
    if (extras.multiplier) u8(*extras.multiplier);
    if (extras.trigger_flag) {
      u8(*extras.trigger_flag);
      if (*extras.trigger_flag == 1) i32(7).i16(extras.trigger_field);
    }
    i32(id);
    if (flags & 0x60) i32(-1).i32(-1);
    return endpoints(at);
  }
  /// The metadata section: the tag, the entry count and each entry with its length.
  TrkWriter& meta(std::initializer_list<std::string_view> entries) {
    text("META").u16(static_cast<std::uint16_t>(entries.size()));
    for (const std::string_view entry : entries)
      u16(static_cast<std::uint16_t>(entry.size())).text(entry);
    return *this;
  }

  [[nodiscard]] const std::vector<std::byte>& bytes() const& { return bytes_; }
  [[nodiscard]] std::vector<std::byte> bytes() && { return std::move(bytes_); }

 private:
  template <class Unsigned>
  TrkWriter& little_endian(Unsigned value) {
    for (std::size_t i = 0; i < sizeof value; ++i)
      bytes_.push_back(static_cast<std::byte>(value >> (8 * i)));
    return *this;
  }
  TrkWriter& endpoints(Endpoints at) { return f64(at.x1).f64(at.y1).f64(at.x2).f64(at.y2); }

  std::vector<std::byte> bytes_;
};

}  // namespace zandolo::format_trk::testing
