#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zandolo/studio/api.hpp"
#include "zandolo/studio/message.hpp"
#include "zandolo/studio/task.hpp"
#include "zandolo/studio/track_edits.hpp"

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
  /// The exact line behind the status, for its tooltip (a failed load's printed line), or empty.
  [[nodiscard]] std::string_view status_detail() const {
    return status_detail_.first == status_ ? std::string_view(status_detail_.second)
                                           : std::string_view();
  }
  /// A read or parse is under way whose result would still be taken.
  [[nodiscard]] bool loading() const { return pending_.has_value(); }
  /// No write is under way: Save, Save As and Export are offered.
  [[nodiscard]] bool writable() const { return !writing_; }
  /// A save or an export is under way, from looking for its losses to the file on disk.
  [[nodiscard]] bool writing() const { return writing_.has_value(); }
  /// The request number of that write; the shell stops any other write it runs.
  [[nodiscard]] std::optional<std::uint64_t> write_request() const {
    return writing_ && !writing_->cancelled ? std::optional(writing_->request) : std::nullopt;
  }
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

  /// The copy the running WriteTrack task writes, kept while the user is asked about its losses
  /// and for the WriteAgreed task that writes it after a yes; held until the write is over.
  [[nodiscard]] const std::shared_ptr<const format_core::Track>& write_snapshot() const {
    return write_snapshot_;
  }
  /// What that copy would lose, one line each, while the answer to AskLosses is awaited;
  /// empty otherwise.
  [[nodiscard]] const std::vector<std::string>& losses() const;

  // ---- Editing. The document is `state().track` with `edits()` beside it: read lines through
  // `line` or `edits()`, never through the track's lists, which keep removed lines and lack new
  // ones. Every edit is one undo step (or part of the open gesture); none blocks.

  [[nodiscard]] const TrackEdits& edits() const { return edits_; }
  /// Bumped on every change to the document (an edit, undo, redo, a load, New): the canvas
  /// takes `line_index()` again, the inspector its values.
  [[nodiscard]] std::uint64_t document_generation() const { return document_generation_; }
  /// The drawable lines now, shared read-only with frames.
  [[nodiscard]] const std::shared_ptr<const canvas::LineIndex>& line_index() const {
    return edits_.line_index();
  }
  [[nodiscard]] bool contains(LineId id) const { return edits_.contains(state_.track, id); }
  /// A line's fields; `id` must be in the document.
  [[nodiscard]] LineFields line(LineId id) const { return edits_.line(state_.track, id); }
  [[nodiscard]] SelectionSummary selection_summary() const {
    return edits_.selection_summary(state_.track);
  }

  /// One line of the given kind from `a` to `b`, new-line defaults: "Draw line".
  std::optional<LineId> add_line(canvas::LineKind kind, canvas::Point a, canvas::Point b);
  /// Several lines as one step (a pencil stroke): "Draw 12 lines".
  std::vector<LineId> add_lines(std::span<const LineFields> lines);
  /// The eraser: inside a gesture, one drag is one step.
  bool erase_lines(std::span<const LineId> ids);
  bool delete_selection();
  /// Moves the selection (one step, or part of the gesture of a drag or a held arrow key).
  bool move_selection(double dx, double dy);
  bool flip_selection();
  /// Sets one line's fields from the inspector; the line's id afterwards.
  std::optional<LineId> set_line(LineId id, const LineFields& fields);
  bool set_text(TrackText which, std::optional<std::string> text);
  bool set_audio_offset(std::optional<double> offset);
  bool move_rider(std::size_t rider, format_core::Vec2 start);
  void begin_gesture();
  void end_gesture();
  bool undo();
  bool redo();

  void select(std::span<const LineId> ids, SelectMode mode);
  void select_all();
  void clear_selection();

  /// The selection as clipboard text (empty when nothing is selected).
  [[nodiscard]] std::string copy_selection() const;
  /// Copies, then removes the selection as "Cut N lines"; the text, or empty.
  std::string cut_selection();
  /// Lines from clipboard text, their box centred on `at`, as one step; they become the
  /// selection. Why the text held no lines, in one line.
  std::expected<std::vector<LineId>, std::string> paste(std::string_view text, canvas::Point at);

  /// The line index wants a fresh grid: the shell builds `source->rebuilt()` on a worker and
  /// hands it to `index_rebuilt`. Absent while one is being built or none is needed.
  struct IndexJob {
    std::uint64_t request = 0;
    std::shared_ptr<const canvas::LineIndex> source;
  };
  [[nodiscard]] std::optional<IndexJob> take_index_job();
  /// The grid for `request`; one for a replaced track or an older request is dropped.
  void index_rebuilt(std::uint64_t request, std::shared_ptr<const canvas::LineIndex> fresh);

 private:
  /// What the user asked for that would drop unsaved edits: it waits for the answer to Save,
  /// Discard or Cancel, and after Save for the save to succeed.
  struct NewDocument {};
  struct OpenFile {
    std::string path;
  };
  struct QuitStudio {};
  using Deferred = std::variant<NewDocument, OpenFile, QuitStudio>;

  enum class WriteKind : std::uint8_t { Save, Export };
  struct Write {
    std::uint64_t request = 0;
    WriteKind kind = WriteKind::Save;
    std::string path;
    std::uint64_t track_generation = 0;     // a Save names the file of this track only
    std::uint64_t document_generation = 0;  // and marks it saved only if nothing changed since
    bool cancelled = false;
  };

  Task on_menu(menu_bar::Action action);
  Task guarded(Deferred action);
  Task carry_out(Deferred action);
  Task start_load(std::string path);
  void finish_load(message::ParseTrackFile done);
  void make_new_track();
  Task on_save();
  Task start_write(WriteKind kind, std::optional<std::string> path);
  Task finish_write(message::WriteFinished done);
  Task answer_losses(message::LossesAnswered answer);
  Task answer_unsaved(message::UnsavedAnswered answer);
  Task cancel_work();
  /// The write is over, one way or another: its copies go, and so does what waited on it when
  /// it did not save.
  Task end_write(bool saved);

  void edited();

  std::ostream* out_;
  ZandoloApplicationState state_;
  TrackEdits edits_;
  std::uint64_t document_generation_ = 0;
  std::uint64_t index_request_ = 0;
  std::optional<IndexJob> index_job_running_;
  std::string track_path_;
  std::string status_;
  std::pair<std::string, std::string> status_detail_;  // the status it was made for, and it
  std::uint64_t last_request_ = 0;        // every Open of a file and every New takes a number
  std::optional<std::uint64_t> pending_;  // the one load whose result is still wanted
  std::uint64_t track_generation_ = 0;
  std::uint64_t last_write_ = 0;
  std::optional<Write> writing_;
  std::shared_ptr<const format_core::Track> write_snapshot_;
  std::optional<std::vector<std::string>> losses_asked_;  // awaiting the user's answer
  std::optional<Deferred> deferred_;
  bool deferred_waits_for_save_ = false;
  // A write cut short would lose the save: Quit waits for it.
  bool quit_after_write_ = false;
};

}  // namespace zandolo::studio
