#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zandolo/format_core/layer.hpp"
#include "zandolo/format_core/layer_folder.hpp"

namespace zandolo::format_core {

/// The physics line-grid rules a track was made for.
enum class GridVersion : std::uint8_t { V6_0 = 0, V6_1 = 1, V6_2 = 2 };

/// How a rider may get back on its sled.
enum class RemountMode : std::uint8_t { Off = 0, BoolFlag = 1, NumberFlag = 2, Enabled = 3 };

/// "6.0", "6.1" or "6.2", as both file formats write it.
[[nodiscard]] const char* grid_version_text(GridVersion version);
/// "Off", "BoolFlag", "NumberFlag" or "Enabled".
[[nodiscard]] const char* remount_mode_name(RemountMode mode);

struct Vec2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Vec2&) const = default;
};

/// A solid line's gravity well size where a file names none.
inline constexpr double default_gravity_well_size = 10.0;
/// How a rider starts where a file does not say it starts at rest.
inline constexpr Vec2 default_start_velocity{0.4, 0.0};

/// A standard or acceleration line: standard exactly when `multiplier` equals 0.0.
struct SolidLine {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  double gravity_well_size = default_gravity_well_size;
  double multiplier = 0.0;
  bool flipped = false;
  bool left_extended = false;
  bool right_extended = false;
  bool operator==(const SolidLine&) const = default;
};

/// A line that is only drawn; riders pass through it.
struct SceneryLine {
  std::optional<double> width;  ///< absent for compact JSON lines; never drawn differently
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  bool operator==(const SceneryLine&) const = default;
};

struct Rider {
  std::optional<Vec2> start_position;
  std::optional<Vec2> start_velocity;
  RemountMode remountable = RemountMode::Off;
  bool operator==(const Rider&) const = default;
};

class TrackBuilder;

/// One track as the studio keeps it. Made only by TrackBuilder::build; moved, never copied,
/// since a big track holds millions of lines.
class Track {
 public:
  std::vector<SolidLine> solid_lines;      ///< in ascending unsigned line-ID order of the source
  std::vector<SceneryLine> scenery_lines;  ///< in source order
  std::vector<Layer> layers;
  std::vector<LayerFolder> layer_folders;
  std::vector<Rider> riders;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> description;
  std::optional<std::string> audio_filename;
  std::optional<double> audio_offset;  ///< the song offset of a .trk file, negated
  std::optional<std::uint32_t> duration;
  GridVersion grid_version = GridVersion::V6_2;

  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;
  Track(Track&&) noexcept = default;
  Track& operator=(Track&&) noexcept = default;
  ~Track() = default;
  bool operator==(const Track&) const = default;

 private:
  friend class TrackBuilder;
  Track() = default;
};

/// The only way to make a Track. Readers write the fields directly and build once at the end.
class TrackBuilder {
 public:
  std::vector<SolidLine> solid_lines;
  std::vector<SceneryLine> scenery_lines;
  std::vector<Layer> layers;
  std::vector<LayerFolder> layer_folders;
  std::vector<Rider> riders;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> description;
  std::optional<std::string> audio_filename;
  std::optional<double> audio_offset;
  std::optional<std::uint32_t> duration;
  GridVersion grid_version = GridVersion::V6_2;

  TrackBuilder() = default;
  /// Takes a built track apart again; building the result gives an equal track.
  explicit TrackBuilder(Track&& track) noexcept;
  /// Everything of `track` but its lines, copied: for a copy that gathers its own lines.
  [[nodiscard]] static TrackBuilder details_of(const Track& track);
  TrackBuilder(const TrackBuilder&) = delete;
  TrackBuilder& operator=(const TrackBuilder&) = delete;
  TrackBuilder(TrackBuilder&&) noexcept = default;
  TrackBuilder& operator=(TrackBuilder&&) noexcept = default;
  ~TrackBuilder() = default;

  // C++ cannot name a field and its setter alike, so setters carry `set_`.
  TrackBuilder& set_title(std::string text) &;
  TrackBuilder&& set_title(std::string text) && { return std::move(set_title(std::move(text))); }
  TrackBuilder& set_artist(std::string text) &;
  TrackBuilder&& set_artist(std::string text) && { return std::move(set_artist(std::move(text))); }
  TrackBuilder& set_description(std::string text) &;
  TrackBuilder&& set_description(std::string text) && {
    return std::move(set_description(std::move(text)));
  }
  TrackBuilder& set_audio_filename(std::string text) &;
  TrackBuilder&& set_audio_filename(std::string text) && {
    return std::move(set_audio_filename(std::move(text)));
  }

  /// Moves every field into the track; checks nothing, sorts nothing, copies no list.
  [[nodiscard]] Track build() &&;
};

}  // namespace zandolo::format_core
