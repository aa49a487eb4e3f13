#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zandolo::studio {

/// What the shell must do after a message: a plain value, so tests see it without a window.
struct Task {
  enum class Kind : std::uint8_t {
    None,              ///< nothing
    Quit,              ///< end the program normally
    ShowOpenDialog,    ///< the non-blocking file-open dialog
    ReadAndLoad,       ///< read and parse `path` off the UI thread, answer with ParseTrackFile
    ShowExportDialog,  ///< the non-blocking file-save dialog, answered with ExportTrackFile
    ShowSaveDialog,    ///< the same for Save As, answered with SaveTrackFile
    /// write `Application::write_snapshot()` to `path` off the UI thread unless the format
    /// loses something, which comes back unwritten to be asked about; answer with WriteFinished
    WriteTrack,
    /// list `Application::losses()` and ask whether to write; answer with LossesAnswered
    AskLosses,
    /// write `Application::write_snapshot()` to `path` off the UI thread, its losses agreed;
    /// answer with WriteFinished
    WriteAgreed,
    /// the document has unsaved edits: ask Save, Discard or Cancel; answer with UnsavedAnswered
    AskUnsaved,
  };
  Kind kind = Kind::None;
  std::string path;           ///< ReadAndLoad, WriteTrack, WriteAgreed: raw bytes of a Linux path
  std::uint64_t request = 0;  ///< ReadAndLoad, WriteTrack, AskLosses, WriteAgreed: echoed back

  [[nodiscard]] static Task none() { return {}; }
  [[nodiscard]] static Task quit() { return {Kind::Quit, {}, 0}; }
  [[nodiscard]] static Task show_open_dialog() { return {Kind::ShowOpenDialog, {}, 0}; }
  [[nodiscard]] static Task read_and_load(std::string path, std::uint64_t request) {
    return {Kind::ReadAndLoad, std::move(path), request};
  }
  [[nodiscard]] static Task show_export_dialog() { return {Kind::ShowExportDialog, {}, 0}; }
  [[nodiscard]] static Task show_save_dialog() { return {Kind::ShowSaveDialog, {}, 0}; }
  [[nodiscard]] static Task write_track(std::string path, std::uint64_t request) {
    return {Kind::WriteTrack, std::move(path), request};
  }
  [[nodiscard]] static Task ask_losses(std::string path, std::uint64_t request) {
    return {Kind::AskLosses, std::move(path), request};
  }
  [[nodiscard]] static Task write_agreed(std::string path, std::uint64_t request) {
    return {Kind::WriteAgreed, std::move(path), request};
  }
  [[nodiscard]] static Task ask_unsaved() { return {Kind::AskUnsaved, {}, 0}; }
  bool operator==(const Task&) const = default;
};

/// How the file-open dialog is set up.
namespace open_dialog {

inline constexpr std::string_view title = "Choose a track file...";

struct Filter {
  std::string_view label;
  std::string_view extension;
};

/// In the order the dialog lists them: browser-edition JSON first, then desktop-edition .trk.
inline constexpr std::array<Filter, 2> filters = {{
    {".json (Zandolo browser edition)", "json"},
    {".trk (Morvane)", "trk"},
}};

/// Listed after the two: either kind at once, for a folder of both.
inline constexpr std::string_view all_tracks_filter = "All tracks (*.trk *.json)";

}  // namespace open_dialog

/// How the file-save dialogs of Save As and Export are set up: the same two formats, picked by
/// the name's extension (the dialog adds the chosen filter's one to a name without it).
namespace export_dialog {

inline constexpr std::string_view title = "Export a copy of the track as...";
inline constexpr auto filters = open_dialog::filters;

}  // namespace export_dialog

namespace save_dialog {

inline constexpr std::string_view title = "Save the track as...";
inline constexpr auto filters = open_dialog::filters;

}  // namespace save_dialog

}  // namespace zandolo::studio
