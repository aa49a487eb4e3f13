#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "zandolo/studio/api.hpp"
#include "zandolo/studio/message.hpp"
#include "zandolo/studio/task.hpp"

namespace zandolo::studio {

/// The studio without its window: the one place the document changes. The Qt shell feeds it
/// messages, carries out the tasks it returns and redraws from what it holds.
class Application {
 public:
  /// `out` receives the one line printed for each failed load (standard output in the studio).
  explicit Application(std::ostream& out);

  Task handle_message(Message message);

  [[nodiscard]] const ZandoloApplicationState& state() const { return state_; }
  /// The file the shown track came from; empty for a new document.
  [[nodiscard]] const std::string& track_path() const { return track_path_; }
  /// What just happened, for the status bar: a load's summary, a failure line, or empty.
  [[nodiscard]] const std::string& status() const { return status_; }
  /// A read or parse is under way whose result would still be taken.
  [[nodiscard]] bool loading() const { return pending_.has_value(); }
  /// A track read from a file is shown and no export is under way: Export is offered.
  [[nodiscard]] bool exportable() const { return !track_path_.empty() && !exporting_; }
  /// A write of the track is under way: the track stays in place until it is answered.
  [[nodiscard]] bool exporting() const { return exporting_.has_value(); }
  /// The request number of that load; every other load still running is no longer wanted.
  [[nodiscard]] std::optional<std::uint64_t> pending_request() const { return pending_; }
  /// Bumped whenever the document's track is replaced, so the shell refreshes only then.
  [[nodiscard]] std::uint64_t track_generation() const { return track_generation_; }
  /// Edits exist that no save has written yet.
  [[nodiscard]] bool modified() const;
  /// The track as a save would write it now; the document may change while the copy is written.
  [[nodiscard]] format_core::Track snapshot() const;
  /// What the document holds now is what its file holds.
  void mark_saved();

 private:
  Task on_menu(menu_bar::Action action);
  void finish_load(message::ParseTrackFile done);
  void make_new_track();
  Task start_export(message::ExportTrackFile chosen);
  Task finish_export(message::ExportFinished done);

  std::ostream* out_;
  ZandoloApplicationState state_;
  std::string track_path_;
  std::string status_;
  std::uint64_t last_request_ = 0;        // every Open of a file and every New takes a number
  std::optional<std::uint64_t> pending_;  // the one load whose result is still wanted
  std::uint64_t track_generation_ = 0;
  // While the worker writes the track, nothing may replace it: a load that wins or a New waits
  // here (the last one counts), and so does Quit.
  std::uint64_t last_export_ = 0;
  std::optional<std::uint64_t> exporting_;
  std::optional<message::ParseTrackFile> load_after_export_;
  bool new_after_export_ = false;
  bool quit_after_export_ = false;
};

}  // namespace zandolo::studio
