#include "zandolo/track_io/save.hpp"

#include <new>

#include "zandolo/format_json/writer.hpp"
#include "zandolo/format_trk/writer.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/write_file.hpp"

namespace zandolo::track_io {

std::optional<TrackFormat> format_for_path(std::string_view path) {
  const auto extension = path_extension(path);
  if (extension == "trk") return TrackFormat::Trk;
  if (extension == "json") return TrackFormat::Json;
  return std::nullopt;
}

std::string save_failure_text(const SaveFailure& failure) {
  if (const auto* error = std::get_if<format_core::WriteError>(&failure)) return error->message;
  return std::string(description(std::get<IoErrorKind>(failure)));
}

std::uint64_t estimated_size(const format_core::Track& track, TrackFormat format) {
  // Bytes a line takes, as the writers lay them out: a .trk record is close to exact; a JSON
  // line is its keys and about eight digits a number, and the compact form is not much less.
  const bool trk = format == TrackFormat::Trk;
  const std::uint64_t solid = trk ? 41 : 150, scenery = trk ? 34 : 110;
  return 1024 + solid * track.solid_lines.size() + scenery * track.scenery_lines.size();
}

std::expected<format_core::Written, SaveFailure> format_track(const format_core::Track& track,
                                                              TrackFormat format,
                                                              SaveOptions options,
                                                              std::stop_token stop,
                                                              format_core::Progress* progress) {
  try {
    auto written = format == TrackFormat::Trk
                       ? format_trk::writer::write(track, stop, progress)
                       : format_json::writer::write(track, {.compact_lines = options.compact_lines},
                                                    stop, progress);
    if (stop.stop_requested()) return std::unexpected(SaveFailure(IoErrorKind::Interrupted));
    if (!written) return std::unexpected(SaveFailure(std::move(written.error())));
    return std::move(*written);
  } catch (const std::bad_alloc&) {
    return std::unexpected(SaveFailure(IoErrorKind::OutOfMemory));
  }
}

std::expected<std::vector<std::string>, SaveFailure> save_track_file(
    const std::string& path, const format_core::Track& track, TrackFormat format,
    SaveOptions options, std::stop_token stop, format_core::Progress* progress) {
  if (progress) progress->total.store(estimated_size(track, format), std::memory_order_relaxed);
  auto written = format_track(track, format, options, stop, progress);
  if (!written) return std::unexpected(std::move(written.error()));
  // Nothing formatted goes to disk once the save is no longer wanted; the write looks again.
  if (stop.stop_requested()) return std::unexpected(SaveFailure(IoErrorKind::Interrupted));
  if (const auto wrote = write_file_atomically(path, written->view(), options.replace, stop);
      !wrote) {
    return std::unexpected(SaveFailure(wrote.error()));
  }
  return std::move(written->losses);
}

}  // namespace zandolo::track_io
