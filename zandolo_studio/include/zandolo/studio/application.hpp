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
  /// The request number of that load; every other load still running is no longer wanted.
  [[nodiscard]] std::optional<std::uint64_t> pending_request() const { return pending_; }
  /// Bumped whenever the document's track is replaced, so the shell refreshes only then.
  [[nodiscard]] std::uint64_t track_generation() const { return track_generation_; }

 private:
  Task on_menu(menu_bar::Action action);
  void finish_load(message::ParseTrackFile done);

  std::ostream* out_;
  ZandoloApplicationState state_;
  std::string track_path_;
  std::string status_;
  std::uint64_t last_request_ = 0;        // every Open of a file and every New takes a number
  std::optional<std::uint64_t> pending_;  // the one load whose result is still wanted
  std::uint64_t track_generation_ = 0;
};

}  // namespace zandolo::studio
