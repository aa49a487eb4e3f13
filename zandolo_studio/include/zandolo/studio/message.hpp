#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "zandolo/canvas/viewport.hpp"
#include "zandolo/format_core/progress.hpp"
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

/// The Export dialog closed: the chosen file, or nothing when the user cancelled.
struct ExportTrackFile {
  std::optional<std::string> path;
};

/// The Save As dialog closed: the chosen file, or nothing when the user cancelled.
struct SaveTrackFile {
  std::optional<std::string> path;
};

/// What a write on the worker came to.
struct WriteOutcome {
  /// What the format could not hold, one line each.
  std::vector<std::string> losses;
  /// The file is on disk; false when nothing was written: the losses wait for the user's yes.
  bool written = false;
};

/// A WriteTrack or WriteAgreed task finished on the worker.
struct WriteFinished {
  std::uint64_t request = 0;  ///< the number the task carried
  std::string path;
  /// What was written or waits to be, or why nothing was written (`Interrupted`: stopped).
  std::expected<WriteOutcome, track_io::SaveFailure> result;
};

/// The user answered whether to write a file that loses what `Application::losses()` lists.
struct LossesAnswered {
  std::uint64_t request = 0;
  bool write = false;
};

/// The user answered what to do with unsaved edits before the document goes.
struct UnsavedAnswered {
  enum class Answer : std::uint8_t { Save, Discard, Cancel };
  Answer answer = Answer::Cancel;
};

/// Cancel or Esc while a load or a write runs: the load's result is not wanted, the write
/// stops before anything reaches the disk.
struct CancelWork {};

}  // namespace message

using Message =
    std::variant<message::MenuBar, message::OpenTrackFile, message::ParseTrackFile, message::Canvas,
                 message::ExportTrackFile, message::SaveTrackFile, message::WriteFinished,
                 message::LossesAnswered, message::UnsavedAnswered, message::CancelWork>;

/// The worker's whole job for one ReadAndLoad task: reads the file once, parses it, and times
/// both. Blocking, touches no shared state: safe on any thread. Once `stop` is requested it
/// gives up at the next chunk of work with an interrupted read. `progress`, when given, follows
/// the parse through the file's bytes.
[[nodiscard]] message::ParseTrackFile read_and_parse(std::string path, std::uint64_t request,
                                                     std::stop_token stop = {},
                                                     format_core::Progress* progress = nullptr);

/// The worker's job for one WriteTrack task: looks for what the format of the path's extension
/// loses, without formatting the file; when it loses nothing, writes the track as
/// `write_agreed` does, else the losses come back with nothing written for the user to decide.
/// Blocking.
[[nodiscard]] message::WriteFinished write_track(const format_core::Track& track, std::string path,
                                                 std::uint64_t request, std::stop_token stop = {},
                                                 format_core::Progress* progress = nullptr);

/// The worker's job for one WriteAgreed task, and the rest of a WriteTrack that loses nothing:
/// writes the track through a temporary file beside the path, a JSON one as it is formatted. A
/// stop before the file has its name leaves nothing and the old file whole. `progress` gets
/// the estimated size as its total and is raised by the bytes written. Blocking.
[[nodiscard]] message::WriteFinished write_agreed(const format_core::Track& track, std::string path,
                                                  std::uint64_t request, std::stop_token stop = {},
                                                  format_core::Progress* progress = nullptr);

}  // namespace zandolo::studio
