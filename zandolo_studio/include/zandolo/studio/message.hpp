#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "zandolo/canvas/viewport.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/studio/api.hpp"
#include "zandolo/studio/menu_bar.hpp"
#include "zandolo/track_io/save.hpp"

namespace zandolo::studio {

namespace message {

struct MenuBar {
  menu_bar::Message message;
};

/// The dialog closed: the chosen file, or nothing when the user cancelled.
struct OpenTrackFile {
  std::optional<std::string> path;
};

/// A read and parse finished on the worker.
struct ParseTrackFile {
  std::uint64_t request = 0;  ///< the number the ReadAndLoad task carried
  std::string path;
  std::expected<format_core::Track, LoadFailure> result;
  double seconds = 0.0;  ///< reading and parsing together
};

struct Canvas {
  canvas::Message message;
};

/// The export dialog closed: the chosen file, or nothing when the user cancelled.
struct ExportTrackFile {
  std::optional<std::string> path;
};

/// A write of the document's track finished on the worker.
struct ExportFinished {
  std::uint64_t request = 0;  ///< the number the ExportTrack task carried
  std::string path;
  /// What the format could not hold, one line each, or why nothing was written.
  std::expected<std::vector<std::string>, track_io::SaveFailure> result;
};

}  // namespace message

using Message = std::variant<message::MenuBar, message::OpenTrackFile, message::ParseTrackFile,
                             message::Canvas, message::ExportTrackFile, message::ExportFinished>;

/// The worker's whole job for one ReadAndLoad task: reads the file once, parses it, and times
/// both. Blocking, touches no shared state: safe on any thread. Once `stop` is requested it
/// gives up at the next chunk of work with an interrupted read.
[[nodiscard]] message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request,
                                                     std::stop_token stop = {});

/// The worker's whole job for one ExportTrack task: writes the track in the format of the path's
/// extension, through a temporary file beside it. Blocking; reads the track only, which the
/// Application leaves in place until the answer is handled.
[[nodiscard]] message::ExportFinished export_track(const format_core::Track& track,
                                                   std::string path, std::uint64_t request);

}  // namespace zandolo::studio
