/*
 * Moves a track's contents between its finished form and its builder, and names the enum values as
 * text. The constructor and build mirror each other, while details_of copies all but the two line
 * lists. Each of the three lists the fields by hand, so a field missing from one is silently left
 * at its default there.
 */
#include "zandolo/format_core/track.hpp"

#include <utility>

namespace zandolo::format_core {

const char* grid_version_text(GridVersion version) {
  switch (version) {
    case GridVersion::V6_0:
      return "6.0";
    case GridVersion::V6_1:
      return "6.1";
    case GridVersion::V6_2:
      return "6.2";
  }
  // Reached only by a value outside the enumerators, such as one cast from a larger number; it
  // reads as the default grid version.
  return "6.2";
}

const char* remount_mode_name(RemountMode mode) {
  switch (mode) {
    case RemountMode::Off:
      return "Off";
    case RemountMode::BoolFlag:
      return "BoolFlag";
    case RemountMode::NumberFlag:
      return "NumberFlag";
    case RemountMode::Enabled:
      return "Enabled";
  }
  return "Off";
}

// Afterwards `track` is only fit to be destroyed or assigned: its text optionals still report a
// value, but their strings have been moved from.
TrackBuilder::TrackBuilder(Track&& track) noexcept
    : solid_lines(std::move(track.solid_lines)),
      scenery_lines(std::move(track.scenery_lines)),
      layers(std::move(track.layers)),
      layer_folders(std::move(track.layer_folders)),
      riders(std::move(track.riders)),
      title(std::move(track.title)),
      artist(std::move(track.artist)),
      description(std::move(track.description)),
      audio_filename(std::move(track.audio_filename)),
      audio_offset(track.audio_offset),
      duration(track.duration),
      grid_version(track.grid_version) {}

TrackBuilder& TrackBuilder::set_title(std::string text) & {
  title = std::move(text);
  return *this;
}

TrackBuilder& TrackBuilder::set_artist(std::string text) & {
  artist = std::move(text);
  return *this;
}

TrackBuilder& TrackBuilder::set_description(std::string text) & {
  description = std::move(text);
  return *this;
}

TrackBuilder& TrackBuilder::set_audio_filename(std::string text) & {
  audio_filename = std::move(text);
  return *this;
}

// Both line lists start empty, so the cost does not grow with the number of lines.
TrackBuilder TrackBuilder::details_of(const Track& track) {
  TrackBuilder builder;
  builder.layers = track.layers;
  builder.layer_folders = track.layer_folders;
  builder.riders = track.riders;
  builder.title = track.title;
  builder.artist = track.artist;
  builder.description = track.description;
  builder.audio_filename = track.audio_filename;
  builder.audio_offset = track.audio_offset;
  builder.duration = track.duration;
  builder.grid_version = track.grid_version;
  return builder;
}

// Needs an rvalue, as in `std::move(builder).build()`, because it empties the builder; a second
// build would not give the same track.
Track TrackBuilder::build() && {
  Track track;
  track.solid_lines = std::move(solid_lines);
  track.scenery_lines = std::move(scenery_lines);
  track.layers = std::move(layers);
  track.layer_folders = std::move(layer_folders);
  track.riders = std::move(riders);
  track.title = std::move(title);
  track.artist = std::move(artist);
  track.description = std::move(description);
  track.audio_filename = std::move(audio_filename);
  track.audio_offset = audio_offset;
  track.duration = duration;
  track.grid_version = grid_version;
  // Returning the local by name moves it at most, which the deleted copy constructor requires.
  return track;
}

}  // namespace zandolo::format_core
