#include "zandolo/track_io/load.hpp"

#include <chrono>
#include <new>
#include <utility>

#include "zandolo/format_core/debug_text.hpp"
#include "zandolo/format_json/reader.hpp"
#include "zandolo/format_trk/reader.hpp"

namespace zandolo::track_io {

namespace {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};

/// `OutOfMemory` or `Interrupted` for a reader's running out of memory or being stopped.
std::optional<IoErrorKind> io_kind_of(const LoadTrackError& error) {
  const auto from_other = [](auto kind, auto out_of_memory,
                             auto cancelled) -> std::optional<IoErrorKind> {
    if (kind == out_of_memory) return IoErrorKind::OutOfMemory;
    if (kind == cancelled) return IoErrorKind::Interrupted;
    return std::nullopt;
  };
  if (const auto* trk = std::get_if<LoadTrackError::TrkParsing>(&error.value)) {
    using Kind = format_trk::TrkOtherError::Kind;
    if (trk->error.kind != format_trk::TrkReadError::Kind::Other) return std::nullopt;
    return from_other(trk->error.other.kind, Kind::OutOfMemory, Kind::Cancelled);
  }
  if (const auto* json = std::get_if<LoadTrackError::JsonParsing>(&error.value)) {
    using Kind = format_json::JsonOtherError::Kind;
    if (json->error.kind != format_json::JsonReadError::Kind::Other) return std::nullopt;
    return from_other(json->error.other.kind, Kind::OutOfMemory, Kind::Cancelled);
  }
  return std::nullopt;
}

/// A reader's failure as the load gives it: running out of memory or being stopped says so in
/// the reader's own words, but the line users read is the I/O one, as for a read that failed
/// the same way.
LoadFailure load_failure(LoadTrackError&& error) {
  if (const auto kind = io_kind_of(error)) return LoadFailure{*kind};
  return LoadFailure{std::move(error)};
}

/// A file's bytes for a reader that takes them as they come; remembers why they stopped.
class FileSource final : public format_json::reader::ByteSource {
 public:
  explicit FileSource(FileReader& file) : file_(file) {}
  std::optional<std::size_t> read(std::span<std::byte> into) override {
    auto got = file_.read(into);
    if (got) return *got;
    failure = got.error();
    return std::nullopt;
  }
  std::optional<IoErrorKind> failure;

 private:
  FileReader& file_;
};

/// The outcome of reading a JSON track file as its bytes come, without holding them all;
/// absent when the file is better read whole: not a regular file, too small to gain, or
/// anything in it the quick read leaves to the reader of the whole.
std::optional<std::expected<format_core::Track, LoadFailure>> read_json_as_it_comes(
    const std::string& path, const std::stop_token& stop, format_core::Progress* progress) {
  auto file = FileReader::open(path);
  if (!file) return std::unexpected(LoadFailure{file.error()});
  if (!*file) return std::nullopt;
  FileReader& reader = **file;
  if (progress) progress->total.store(reader.size(), std::memory_order_relaxed);
  FileSource source(reader);
  auto track = format_json::reader::read_streamed(source, reader.size(), stop, progress);
  if (source.failure) return std::unexpected(LoadFailure{*source.failure});
  if (!track) {
    if (progress) progress->done.store(0, std::memory_order_relaxed);
    return std::nullopt;
  }
  if (!*track) {
    return std::unexpected(
        load_failure(LoadTrackError{LoadTrackError::JsonParsing{std::move(track->error())}}));
  }
  return std::move(**track);
}

}  // namespace

std::string debug_form(const LoadTrackError& error) {
  using E = LoadTrackError;
  return std::visit(
      overloaded{
          [](const E::EmptyExtension&) { return std::string("EmptyExtension"); },
          [](const E::InvalidUtf8Extension&) { return std::string("InvalidUtf8Extension"); },
          [](const E::UnsupportedExtension& e) {
            return "UnsupportedExtension(" + format_core::quoted_text(e.extension) + ")";
          },
          [](const E::JsonParsing& e) {
            return "JsonParsing(" + format_json::debug_form(e.error) + ")";
          },
          [](const E::TrkParsing& e) {
            return "TrkParsing(" + format_trk::debug_form(e.error) + ")";
          },
      },
      error.value);
}

std::string load_failure_line(IoErrorKind kind) {
  return "IO error occurred on load: " + std::string(description(kind));
}

std::string load_failure_line(const LoadTrackError& error) {
  return "Parse error occurred on load: " + debug_form(error);
}

std::string load_failure_line(const LoadFailure& failure) {
  return std::visit([](const auto& reason) { return track_io::load_failure_line(reason); },
                    failure);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  // The file name is the last component. A trailing "." component folds away; a path that
  // then ends in "/" or ".." names a folder, not a file.
  while (path == "." || path.ends_with("/.")) path.remove_suffix(1);
  if (path.empty() || path.ends_with('/')) return std::nullopt;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::expected<format_core::Track, LoadTrackError> read_track(std::string_view path,
                                                             std::span<const std::byte> bytes,
                                                             std::stop_token stop,
                                                             format_core::Progress* progress) {
  const auto extension = path_extension(path);
  if (!extension) return std::unexpected(LoadTrackError{LoadTrackError::EmptyExtension{}});
  if (format_core::find_utf8_error(*extension)) {
    return std::unexpected(LoadTrackError{LoadTrackError::InvalidUtf8Extension{}});
  }
  if (*extension == "trk") {
    auto track = format_trk::reader::read(bytes, stop, progress);
    if (!track)
      return std::unexpected(LoadTrackError{LoadTrackError::TrkParsing{std::move(track.error())}});
    return std::move(*track);
  }
  if (*extension == "json") {
    auto track = format_json::reader::read(bytes, stop, progress);
    if (!track)
      return std::unexpected(LoadTrackError{LoadTrackError::JsonParsing{std::move(track.error())}});
    return std::move(*track);
  }
  return std::unexpected(
      LoadTrackError{LoadTrackError::UnsupportedExtension{std::string(*extension)}});
}

std::expected<LoadedTrack, LoadFailure> load_track_file(const std::string& path,
                                                        std::stop_token stop,
                                                        format_core::Progress* progress) {
  const auto started = std::chrono::steady_clock::now();
  const auto loaded = [&](format_core::Track&& track) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    return LoadedTrack{std::move(track), took.count()};
  };
  try {
    if (path_extension(path) == "json") {
      if (auto track = read_json_as_it_comes(path, stop, progress)) {
        if (!*track) return std::unexpected(std::move(track->error()));
        return loaded(std::move(**track));
      }
    }
    const auto bytes = read_whole_file(path, stop);
    if (!bytes) return std::unexpected(LoadFailure{bytes.error()});
    if (stop.stop_requested()) return std::unexpected(LoadFailure{IoErrorKind::Interrupted});
    if (progress) progress->total.store((*bytes)->size(), std::memory_order_relaxed);
    auto track = read_track(path, (*bytes)->bytes(), stop, progress);
    if (!track) return std::unexpected(load_failure(std::move(track.error())));
    return loaded(std::move(*track));
  } catch (const std::bad_alloc&) {
    // Whatever the reader held is released by now; the caller keeps its track.
    return std::unexpected(LoadFailure{IoErrorKind::OutOfMemory});
  }
}

}  // namespace zandolo::track_io
