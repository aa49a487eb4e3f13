#include "zandolo/studio/message.hpp"

#include <utility>

#include "zandolo/track_io/write_file.hpp"

namespace zandolo::studio {

message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request,
                                       std::stop_token stop, format_core::Progress* progress) {
  auto loaded = track_io::load_track_file(path, std::move(stop), progress);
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

message::WriteFinished write_track(const format_core::Track& track, std::string path,
                                   std::uint64_t request, std::stop_token stop,
                                   format_core::Progress* progress) {
  message::WriteFinished done{request, std::move(path), {}};
  const auto format = track_io::format_for_path(done.path);
  if (!format) {
    done.result = std::unexpected(track_io::SaveFailure(
        format_core::WriteError{"a track is written to a name ending in .trk or .json"}));
    return done;
  }
  if (progress) {
    progress->total.store(track_io::estimated_size(track, *format), std::memory_order_relaxed);
  }
  auto written = track_io::format_track(track, *format, {}, stop, progress);
  if (!written) {
    done.result = std::unexpected(std::move(written.error()));
    return done;
  }
  if (!written->losses.empty()) {
    auto losses = written->losses;
    done.result = message::WriteOutcome{
        std::move(losses), std::make_shared<const format_core::Written>(std::move(*written))};
    return done;
  }
  return write_bytes(std::make_shared<const format_core::Written>(std::move(*written)),
                     std::move(done.path), request, std::move(stop));
}

message::WriteFinished write_bytes(std::shared_ptr<const format_core::Written> written,
                                   std::string path, std::uint64_t request, std::stop_token stop) {
  message::WriteFinished done{request, std::move(path), {}};
  // A stop before the new file has its name, writing included, leaves the old file whole. The
  // dialogs have asked before replacing a file.
  if (stop.stop_requested()) {
    done.result = std::unexpected(track_io::SaveFailure(IoErrorKind::Interrupted));
  } else if (const auto wrote =
                 track_io::write_file_atomically(done.path, written->view(), true, stop);
             !wrote) {
    done.result = std::unexpected(track_io::SaveFailure(wrote.error()));
  } else {
    done.result = message::WriteOutcome{written->losses, nullptr};
  }
  return done;
}

}  // namespace zandolo::studio
