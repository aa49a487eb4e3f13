#include "zandolo/studio/message.hpp"

#include <utility>

namespace zandolo::studio {

message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request,
                                       std::stop_token stop) {
  auto loaded = track_io::load_track_file(path, std::move(stop));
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

message::ExportFinished export_track(const format_core::Track& track, std::string path,
                                     std::uint64_t request) {
  message::ExportFinished done{request, std::move(path), {}};
  const auto format = track_io::format_for_path(done.path);
  if (!format) {
    done.result = std::unexpected(track_io::SaveFailure(
        format_core::WriteError{"a track is exported to a name ending in .trk or .json"}));
    return done;
  }
  // The dialog has asked before replacing a file.
  done.result = track_io::save_track_file(done.path, track, *format, {.replace = true});
  return done;
}

}  // namespace zandolo::studio
