#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "zandolo/format_core/track.hpp"
#include "zandolo/studio/api.hpp"
#include "zandolo/canvas/viewport.hpp"
#include "zandolo/studio/menu_bar.hpp"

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

}  // namespace message

using Message = std::variant<message::MenuBar, message::OpenTrackFile, message::ParseTrackFile,
                             message::Canvas>;

/// The worker's whole job for one ReadAndLoad task: reads the file once, parses it, and times
/// both. Blocking, touches no shared state: safe on any thread.
[[nodiscard]] message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request);

}  // namespace zandolo::studio
