/*
 * Does the file work behind opening and saving, and packs each outcome with its request number and
 * path so the receiver can match it to what was asked. Reading turns a track or a failure into one
 * message. Writing takes two stages: the first looks for what the format would lose and stops
 * there if it finds something, and the second writes the file. Failures travel inside the result.
 */
#include "zandolo/studio/message.hpp"

#include <utility>

#include "zandolo/track_io/load.hpp"

namespace zandolo::studio {

message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request,
                                       std::stop_token stop, format_core::Progress* progress) {
  auto loaded = track_io::load_track_file(path, std::move(stop), progress);
  // The path is moved only after the load has used it. The failure put in here is a placeholder
  // that both branches below replace.
  message::ParseTrackFile done{request, std::move(path),
                               std::unexpected(LoadFailure{IoErrorKind::Other}), 0.0};
  if (loaded) {
    done.seconds = loaded->seconds;
    done.result = std::move(loaded->track);
  } else {
    done.result = std::unexpected(std::move(loaded.error()));
  }
  return done;
}

namespace {

/// A track is written to a name whose extension names its format.
std::expected<track_io::TrackFormat, track_io::SaveFailure> format_of(const std::string& path) {
  if (const auto format = track_io::format_for_path(path)) return *format;
  return std::unexpected(track_io::SaveFailure(
      format_core::WriteError{"a track is written to a name ending in .trk or .json"}));
}

}  // namespace

// With nothing to lose, this goes straight on to write_agreed. Otherwise the losses are returned
// with false and no file is touched; write_agreed is then the call that writes.
message::WriteFinished write_track(const format_core::Track& track, std::string path,
                                   std::uint64_t request, std::stop_token stop,
                                   format_core::Progress* progress) {
  message::WriteFinished done{request, std::move(path), {}};
  // The path argument has been moved from, so the copy in done is the one to read.
  const auto format = format_of(done.path);
  if (!format) {
    done.result = std::unexpected(format.error());
    return done;
  }
  // The losses are found in one pass over the track, without its bytes: a big file is never
  // held whole in memory while the user is asked.
  auto losses = track_io::save_losses(track, *format);
  if (!losses) {
    done.result = std::unexpected(std::move(losses.error()));
  } else if (!losses->empty()) {
    done.result = message::WriteOutcome{std::move(*losses), false};
  } else {
    return write_agreed(track, std::move(done.path), request, std::move(stop), progress);
  }
  return done;
}

message::WriteFinished write_agreed(const format_core::Track& track, std::string path,
                                    std::uint64_t request, std::stop_token stop,
                                    format_core::Progress* progress) {
  message::WriteFinished done{request, std::move(path), {}};
  const auto format = format_of(done.path);
  if (!format) {
    done.result = std::unexpected(format.error());
    return done;
  }
  // The dialogs have asked before replacing a file.
  auto saved = track_io::save_track_file(done.path, track, *format, {.replace = true},
                                         std::move(stop), progress);
  if (!saved) {
    done.result = std::unexpected(std::move(saved.error()));
  } else {
    // True marks an outcome where the file was written; the losses of that save go with it.
    done.result = message::WriteOutcome{std::move(*saved), true};
  }
  return done;
}

}  // namespace zandolo::studio
