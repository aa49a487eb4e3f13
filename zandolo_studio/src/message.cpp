#include "zandolo/studio/message.hpp"

#include <utility>

namespace zandolo::studio {

message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request) {
  auto loaded = track_io::load_track_file(path);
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

}  // namespace zandolo::studio
