#include "zandolo/studio/message.hpp"

#include <chrono>
#include <utility>

namespace zandolo::studio {

std::string load_failure_line(const LoadFailure& failure) {
  return std::visit([](const auto& reason) { return studio::load_failure_line(reason); }, failure);
}

message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request) {
  const auto start = std::chrono::steady_clock::now();
  message::ParseTrackFile done{request, std::move(path),
                               std::unexpected(LoadFailure{IoErrorKind::Other}), 0.0};
  const auto bytes = read_whole_file(done.path);
  if (!bytes) {
    done.result = std::unexpected(LoadFailure{bytes.error()});
  } else {
    auto track = read_track(done.path, (*bytes)->bytes());
    if (track) {
      done.result = std::move(*track);
    } else {
      done.result = std::unexpected(LoadFailure{std::move(track.error())});
    }
  }
  done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return done;
}

}  // namespace zandolo::studio
