#include "zandolo/track_io/save.hpp"

#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "zandolo/format_core/written.hpp"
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

std::expected<std::vector<std::string>, SaveFailure> save_losses(const format_core::Track& track,
                                                                 TrackFormat format,
                                                                 SaveOptions options) {
  auto losses = format == TrackFormat::Trk
                    ? format_trk::writer::losses(track)
                    : format_json::writer::losses(track, {.compact_lines = options.compact_lines});
  if (!losses) return std::unexpected(SaveFailure(std::move(losses.error())));
  return std::move(*losses);
}

namespace {

/// The file's bytes and the losses, in memory.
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

/// A JSON track's bytes straight into the file being written; remembers why they stopped.
class FileSink final : public format_json::writer::ByteSink {
 public:
  FileSink(int fd, const std::stop_token& stop) : filler_(fd, stop, true) {}
  bool put(std::string_view bytes) override {
    if (auto wrote = filler_.put(std::as_bytes(std::span(bytes.data(), bytes.size()))); !wrote) {
      failure = wrote.error();
      return false;
    }
    return true;
  }
  /// Writes what the filler holds and waits for its flushes; keeps the first failure.
  void finish() {
    if (auto flushed = filler_.finish(); !flushed && !failure) failure = flushed.error();
  }
  std::optional<IoErrorKind> failure;

 private:
  FileFiller filler_;
};

/// A JSON track written as it is formatted, so the disk works while the lines are made and the
/// file is never whole in memory.
std::expected<std::vector<std::string>, SaveFailure> save_json_as_it_is_made(
    const std::string& path, const format_core::Track& track, SaveOptions options,
    const std::stop_token& stop, format_core::Progress* progress) {
  std::optional<SaveFailure> not_written;
  std::vector<std::string> losses;
  const auto wrote = write_file_atomically(
      path,
      [&](int fd) -> std::expected<void, IoErrorKind> {
        if (progress) progress->done.store(0, std::memory_order_relaxed);
        FileSink sink(fd, stop);
        auto written = format_json::writer::write_to(
            sink, track, {.compact_lines = options.compact_lines}, stop, progress);
        sink.finish();
        if (sink.failure) return std::unexpected(*sink.failure);
        if (stop.stop_requested()) return std::unexpected(IoErrorKind::Interrupted);
        if (!written) {
          not_written = SaveFailure(std::move(written.error()));
          return std::unexpected(IoErrorKind::Other);
        }
        losses = std::move(written->losses);
        return {};
      },
      options.replace, stop);
  if (not_written) return std::unexpected(std::move(*not_written));
  if (!wrote) return std::unexpected(SaveFailure(wrote.error()));
  return losses;
}

}  // namespace

std::expected<std::vector<std::string>, SaveFailure> save_track_file(
    const std::string& path, const format_core::Track& track, TrackFormat format,
    SaveOptions options, std::stop_token stop, format_core::Progress* progress) {
  if (progress) progress->total.store(estimated_size(track, format), std::memory_order_relaxed);
  if (format == TrackFormat::Json) {
    try {
      return save_json_as_it_is_made(path, track, options, stop, progress);
    } catch (const std::bad_alloc&) {
      return std::unexpected(SaveFailure(IoErrorKind::OutOfMemory));
    }
  }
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
