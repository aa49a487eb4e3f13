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

std::expected<std::vector<std::string>, SaveFailure> save_track_file(
    const std::string& path, const format_core::Track& track, TrackFormat format,
    SaveOptions options) {
  try {
    auto written =
        format == TrackFormat::Trk
            ? format_trk::writer::write(track)
            : format_json::writer::write(track, {.compact_lines = options.compact_lines});
    if (!written) return std::unexpected(SaveFailure(written.error()));
    if (const auto wrote = write_file_atomically(path, written->view(), options.replace); !wrote) {
      return std::unexpected(SaveFailure(wrote.error()));
    }
    return std::move(written->losses);
  } catch (const std::bad_alloc&) {
    return std::unexpected(SaveFailure(IoErrorKind::OutOfMemory));
  }
}

}  // namespace zandolo::track_io
