/*
 * Decides what the studio does: each message changes the state here and returns a Task for the
 * caller to run, whose outcome comes back as another message. Three optional members hold what is
 * under way: pending_ the load, writing_ the write, and deferred_ an action held back by unsaved
 * edits. Loads, writes and index jobs carry request numbers, so a late answer to something
 * replaced or cancelled is ignored. Edits go through edits_ and move document_generation_ on,
 * which is how a finished save knows whether the document is still what it wrote.
 */
#include "zandolo/studio/application.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zandolo/studio/application_view.hpp"
#include "zandolo/studio/frame_policy.hpp"
#include "zandolo/studio/overloaded.hpp"

namespace zandolo::studio {

Application::Application(std::ostream& out)
    : out_(&out), state_(ZandoloApplicationState::create()) {}

// The message is moved into its handler, which may therefore take paths and results out of it.
Task Application::handle_message(Message message) {
  return std::visit(
      overloaded{
          [&](message::MenuBar m) { return on_menu(m.message.action); },
          [&](message::OpenTrackFile m) {
            if (!m.path) return Task::none();  // the user cancelled
            return guarded(OpenFile{std::move(*m.path)});
          },
          [&](message::ParseTrackFile m) {
            // An empty pending_ equals no request, so the result of a cancelled load is dropped
            // here too.
            if (m.request != pending_) return Task::none();  // a later Open or New won
            pending_.reset();
            finish_load(std::move(m));
            return Task::none();
          },
          [&](message::Canvas) { return Task::none(); },  // the canvas sends nothing
          [&](message::ExportTrackFile m) {
            return start_write(WriteKind::Export, std::move(m.path));
          },
          [&](message::SaveTrackFile m) { return start_write(WriteKind::Save, std::move(m.path)); },
          [&](message::WriteFinished m) { return finish_write(std::move(m)); },
          [&](message::LossesAnswered m) { return answer_losses(m); },
          [&](message::UnsavedAnswered m) { return answer_unsaved(m); },
          [&](message::CancelWork) { return cancel_work(); },
      },
      std::move(message));
}

bool Application::modified() const { return edits_.modified(); }

format_core::Track Application::snapshot() const { return edits_.snapshot(state_.track); }

void Application::mark_saved() { edits_.mark_saved(); }

// A reference is returned, so the empty case needs a vector that outlives the call. The reference
// to the real list holds only until the question is answered or the write ends.
const std::vector<std::string>& Application::losses() const {
  static const std::vector<std::string> none;
  return losses_asked_ ? *losses_asked_ : none;
}

Task Application::on_menu(menu_bar::Action action) {
  switch (action) {
    case menu_bar::Action::New:
      return guarded(NewDocument{});
    case menu_bar::Action::Open:
      // Unsaved edits are asked about once the file is chosen: a cancelled dialog drops nothing.
      return Task::show_open_dialog();
    case menu_bar::Action::Save:
      return on_save();
    case menu_bar::Action::SaveAs:
      // One write at a time: no dialog is opened whose answer start_write() would turn away.
      return writing_ ? Task::none() : Task::show_save_dialog();
    case menu_bar::Action::Export:
      return writing_ ? Task::none() : Task::show_export_dialog();
    case menu_bar::Action::Quit:
      return guarded(QuitStudio{});
    default:
      return Task::none();  // named but never offered
  }
}

// With nothing unsaved the action runs at once. Otherwise it is parked in deferred_, in place of
// any parked before it, until answer_unsaved() or the end of the save takes it up.
Task Application::guarded(Deferred action) {
  if (!modified()) return carry_out(std::move(action));
  deferred_ = std::move(action);
  deferred_waits_for_save_ = false;
  return Task::ask_unsaved();
}

Task Application::carry_out(Deferred action) {
  return std::visit(overloaded{
                        [&](NewDocument) {
                          ++last_request_;
                          pending_.reset();  // a file still loading must not replace the new one
                          make_new_track();
                          return Task::none();
                        },
                        [&](OpenFile& open) { return start_load(std::move(open.path)); },
                        [&](QuitStudio) {
                          if (writing_) {  // the save would be lost half-way
                            // end_write() sees this flag and takes up the Quit again.
                            quit_after_write_ = true;
                            status_ = "Quitting once the track is written";
                            return Task::none();
                          }
                          return Task::quit();
                        },
                    },
                    action);
}

Task Application::start_load(std::string path) {
  // A newer choice supersedes any load still under way: its result will be dropped.
  pending_ = ++last_request_;
  // Built before path is moved into the task. Request numbers only grow: if file A is request 1
  // and B is then chosen as request 2, A's result no longer matches pending_ and is dropped.
  status_ = loading_status(path);
  return Task::read_and_load(std::move(path), *pending_);
}

Task Application::answer_unsaved(message::UnsavedAnswered answer) {
  // Ignores an answer when nothing is parked, and a second answer while the save chosen by the
  // first is still under way.
  if (!deferred_ || deferred_waits_for_save_) return Task::none();
  switch (answer.answer) {
    case message::UnsavedAnswered::Answer::Cancel:
      deferred_.reset();
      return Task::none();
    case message::UnsavedAnswered::Answer::Discard: {
      // Taken out of deferred_ first, so that the action runs with nothing parked.
      Deferred action = std::move(*deferred_);
      deferred_.reset();
      return carry_out(std::move(action));
    }
    case message::UnsavedAnswered::Answer::Save: {
      // From here end_write() settles the action: it goes ahead after a save and is dropped after
      // a failure, a refusal or a cancelled dialog.
      deferred_waits_for_save_ = true;
      Task task = on_save();
      // Only a write or the Save As dialog leads on to the action.
      if (task.kind != Task::Kind::WriteTrack && task.kind != Task::Kind::ShowSaveDialog) {
        // on_save() returns no task while another write runs, and nothing would then come back to
        // release the action.
        deferred_.reset();
        deferred_waits_for_save_ = false;
      }
      return task;
    }
  }
  return Task::none();
}

void Application::make_new_track() {
  state_.new_track();
  edits_ = TrackEdits();
  // A grid still being built belongs to the old track; without its job index_rebuilt() turns it
  // away.
  index_job_running_.reset();
  track_path_.clear();
  status_ = "New track";
  // Tells a save still running that its track has been replaced, so its path does not become this
  // document's.
  ++track_generation_;
  ++document_generation_;
}

Task Application::on_save() {
  if (writing_) return Task::none();
  // An untitled document, or one whose file the writers cannot make, asks for a name.
  if (track_path_.empty() || !track_io::format_for_path(track_path_)) {
    return Task::show_save_dialog();
  }
  return start_write(WriteKind::Save, track_path_);
}

// Takes the path from a dialog or from on_save(), checks that its name has a format, then records
// the write and copies the track. writing_ stays set until end_write(), also while the user is
// asked about losses.
Task Application::start_write(WriteKind kind, std::optional<std::string> path) {
  if (writing_) return Task::none();
  // Goes through end_write() so that an action waiting for this save is dropped as well.
  if (!path) return end_write(false);  // the dialog was cancelled
  const std::string name = visible_text(file_name(*path), shown_characters);
  const bool save = kind == WriteKind::Save;
  if (!track_io::format_for_path(*path)) {
    status_ = std::string(save ? "Save failed: " : "Export failed: ") + name + ": a track is " +
              (save ? "saved" : "exported") + " to a name ending in .trk or .json";
    *out_ << status_ << '\n' << std::flush;
    return end_write(false);
  }
  // Both generations are noted as they stand now, for finish_write() to compare with those at the
  // end.
  writing_ = Write{++last_write_, kind, std::move(*path), track_generation_, document_generation_};
  // The worker writes a copy, so the document stays free to change.
  write_snapshot_ = std::make_shared<const format_core::Track>(snapshot());
  status_ = (save ? "Saving " : "Exporting ") + name + "...";
  // The task carries only the path and the request number; the track to write is in
  // write_snapshot_.
  return Task::write_track(writing_->path, writing_->request);
}

// A write ends in one of three ways: an error, nothing written because losses need the user's
// consent, or a written file. Only the second keeps writing_ and the copy.
Task Application::finish_write(message::WriteFinished done) {
  if (!writing_ || done.request != writing_->request) return Task::none();
  const bool save = writing_->kind == WriteKind::Save;
  const std::string name = visible_text(file_name(done.path), shown_characters);
  if (!done.result) {
    // An interrupted write is reported as cancelled, in the status only and not on standard
    // output.
    if (done.result.error() == track_io::SaveFailure(IoErrorKind::Interrupted)) {
      status_ = std::string(save ? "Save" : "Export") + " cancelled: nothing written";
    } else {
      status_ = std::string(save ? "Save failed: " : "Export failed: ") + name + ": " +
                track_io::save_failure_text(done.result.error());
      *out_ << status_ << '\n' << std::flush;
    }
    return end_write(false);
  }
  if (!done.result->written) {
    // The user has already cancelled, so the question is not asked.
    if (writing_->cancelled) {
      status_ = std::string(save ? "Save" : "Export") + " cancelled: nothing written";
      return end_write(false);
    }
    // The copy stays: after a yes it is what gets written.
    losses_asked_ = std::move(done.result->losses);
    return Task::ask_losses(done.path, done.request);
  }
  // The status bar shows the first loss; standard output has them all on one line.
  const std::vector<std::string>& losses = done.result->losses;
  status_ = (save ? "Saved " : "Exported ") + name;
  if (!losses.empty()) {
    // For run.trk with losses a, b and c, the status reads "Saved run.trk: a (and 2 more)" and the
    // printed line "Saved run.trk: a | b | c".
    std::string line = status_ + ": " + losses.front();
    status_ = line;
    if (losses.size() > 1) status_ += " (and " + std::to_string(losses.size() - 1) + " more)";
    for (std::size_t i = 1; i < losses.size(); ++i) line += " | " + losses[i];
    *out_ << line << '\n' << std::flush;
  }
  // A Save names the document's file, unless another track replaced the saved one meanwhile;
  // the document is what the file holds unless it changed while the copy was written.
  if (save && writing_->track_generation == track_generation_) {
    track_path_ = std::move(done.path);
    // If the write began at generation 7 and an edit made it 8, the file gives the document its
    // name but the edits still count as unsaved.
    if (writing_->document_generation == document_generation_) mark_saved();
  }
  // An export passes false: it is not the save that a deferred action waits for.
  return end_write(save);
}

Task Application::answer_losses(message::LossesAnswered answer) {
  // The request must match and a question must be open; clearing it next makes a repeated answer
  // do nothing.
  if (!writing_ || answer.request != writing_->request || !losses_asked_) return Task::none();
  losses_asked_.reset();  // answered once
  const bool save = writing_->kind == WriteKind::Save;
  // A cancel given while the question was open outweighs a yes.
  if (!answer.write || writing_->cancelled) {
    status_ = std::string(save ? "Save" : "Export") + " cancelled: nothing written";
    return end_write(false);
  }
  status_ = (save ? "Saving " : "Exporting ") +
            visible_text(file_name(writing_->path), shown_characters) + "...";
  // Keeps the same request number, so finish_write() accepts the outcome of this second attempt.
  return Task::write_agreed(writing_->path, writing_->request);
}

// A load is over at once, because its result will be ignored. A write is only marked: writing_
// stays until its answer comes, and if the file was written after all, finish_write() reports it
// as saved.
Task Application::cancel_work() {
  if (pending_) {
    // The load's result is dropped when it comes; nothing is printed and nothing changes.
    pending_.reset();
    status_ = "Load cancelled";
  }
  if (writing_ && !writing_->cancelled) {
    writing_->cancelled = true;
    status_ =
        writing_->kind == WriteKind::Save ? "Cancelling the save..." : "Cancelling the export...";
  }
  return Task::none();
}

// The common end of a write, whether it succeeded, failed or never began. It frees the track copy,
// then settles what was waiting for the write.
Task Application::end_write(bool saved) {
  // Must come before carry_out() and guarded() below: with writing_ still set, a Quit would go
  // back to waiting for a write that is already over.
  writing_.reset();
  write_snapshot_.reset();
  losses_asked_.reset();
  Task next = Task::none();
  if (deferred_ && deferred_waits_for_save_) {
    Deferred action = std::move(*deferred_);
    deferred_.reset();
    deferred_waits_for_save_ = false;
    if (saved) next = carry_out(std::move(action));
  }
  // Asks again through guarded(), since the save may have failed or the document may have been
  // edited while it ran.
  if (std::exchange(quit_after_write_, false)) return guarded(QuitStudio{});
  return next;
}

// On failure only the status and its detail change; the open document and its path stay.
void Application::finish_load(message::ParseTrackFile done) {
  if (!done.result) {
    // Standard output keeps the exact line; the status bar says it in words, the line beneath.
    const std::string line = load_failure_line(done.result.error());
    *out_ << line << '\n' << std::flush;
    status_ = failure_status(done.path, done.result.error());
    status_detail_ = {status_, visible_text(line, tooltip_characters)};
    return;
  }
  state_.replace_track(std::move(*done.result));
  // A small track gets its grid at once; a big one is drawn and hit without a grid for the
  // moment it takes a worker to build one.
  auto lines = canvas::LineIndex::lines_of(state_.track);
  canvas::LineIndex index = frame_policy::index_at_once(lines.size())
                                ? canvas::LineIndex(std::move(lines))
                                : canvas::LineIndex::without_grid(std::move(lines));
  // A new object, so nothing recorded about the former document's edits carries over.
  edits_ = TrackEdits(state_.track, std::move(index));
  // As for a new track, a grid built for the former lines must not be taken in.
  index_job_running_.reset();
  ++document_generation_;
  track_path_ = std::move(done.path);
  const auto& track = state_.track;
  status_ = load_status(visible_text(file_name(track_path_), shown_characters),
                        track.solid_lines.size() + track.scenery_lines.size(), done.seconds);
  // A save of the former track that is still running must not give this one its path.
  ++track_generation_;
}

}  // namespace zandolo::studio

namespace zandolo::studio {

// ---- Editing. A write works on a copy of the track, so edits go on while it runs.

void Application::edited() { ++document_generation_; }

// Goes through add_lines() with a span of one. A line that edits_ does not accept comes back as no
// id.
std::optional<LineId> Application::add_line(canvas::LineKind kind, canvas::Point a,
                                            canvas::Point b) {
  const LineFields line = new_line(kind, a, b, edits_.gravity_well_size());
  const auto ids = add_lines(std::span(&line, 1));
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

std::vector<LineId> Application::add_lines(std::span<const LineFields> lines) {
  auto ids = edits_.add_lines(state_.track, lines);
  if (!ids.empty()) edited();
  return ids;
}

// Like the edits below, it reports whether edits_ changed something, and only then moves the
// generation on. An edit without effect therefore does not make a running save look out of date.
bool Application::erase_lines(std::span<const LineId> ids) {
  if (!edits_.remove_lines(state_.track, ids, "Erase")) return false;
  edited();
  return true;
}

bool Application::delete_selection() {
  if (!edits_.remove_lines(state_.track, edits_.selection(), "Delete")) return false;
  edited();
  return true;
}

bool Application::move_selection(double dx, double dy) {
  if (!edits_.move_lines(state_.track, edits_.selection(), dx, dy)) return false;
  edited();
  return true;
}

bool Application::flip_selection() {
  if (!edits_.flip_lines(state_.track, edits_.selection())) return false;
  edited();
  return true;
}

// Returns the id that edits_ hands back, or nothing if the line was not set.
std::optional<LineId> Application::set_line(LineId id, const LineFields& fields) {
  const auto after = edits_.set_line(state_.track, id, fields);
  if (after) edited();
  return after;
}

bool Application::set_text(TrackText which, std::optional<std::string> text) {
  if (!edits_.set_text(state_.track, which, std::move(text))) return false;
  edited();
  return true;
}

bool Application::set_audio_offset(std::optional<double> offset) {
  if (!edits_.set_audio_offset(state_.track, offset)) return false;
  edited();
  return true;
}

bool Application::move_rider(std::size_t rider, format_core::Vec2 start) {
  if (!edits_.move_rider(state_.track, rider, start)) return false;
  edited();
  return true;
}

void Application::begin_gesture() { edits_.begin_gesture(); }

void Application::end_gesture() { edits_.end_gesture(); }

// Undoing moves the generation forward, never back, so a copy taken before the undo is not
// mistaken for the current document.
bool Application::undo() {
  if (!edits_.undo(state_.track)) return false;
  edited();
  return true;
}

bool Application::redo() {
  if (!edits_.redo(state_.track)) return false;
  edited();
  return true;
}

void Application::select(std::span<const LineId> ids, SelectMode mode) {
  edits_.select(ids, mode);
  edited();
}

void Application::select_all() {
  edits_.select_all(state_.track);
  edited();
}

void Application::clear_selection() {
  // With nothing selected the generation stays as it is.
  if (edits_.selected_count() == 0) return;
  edits_.clear_selection();
  edited();
}

std::string Application::copy_selection() const {
  // The empty text is what cut_selection() takes as nothing to cut.
  if (edits_.selected_count() == 0) return {};
  std::vector<LineFields> lines;
  for (const LineId id : edits_.selection()) lines.push_back(edits_.line(state_.track, id));
  return lines_to_json(lines);
}

std::string Application::cut_selection() {
  // Copied first, as the lines cannot be read once they are removed. If the removal fails, no text
  // is returned.
  std::string text = copy_selection();
  if (text.empty() || !edits_.remove_lines(state_.track, edits_.selection(), "Cut")) return {};
  edited();
  return text;
}

std::expected<std::vector<LineId>, std::string> Application::paste(std::string_view text,
                                                                   canvas::Point at) {
  auto lines = lines_from_json(text);
  // Text that does not parse returns its error before the track or the selection is touched.
  if (!lines) return std::unexpected(std::move(lines.error()));
  std::vector<LineFields> placed = placed_at(std::move(*lines), at);
  // Pasted solid lines take this track's gravity well, as drawn ones do.
  for (LineFields& line : placed) line.gravity_well_size = edits_.gravity_well_size();
  auto ids = edits_.paste_lines(state_.track, placed);
  // The pasted lines become the whole selection, so a move or flip that follows acts on them
  // alone.
  edits_.select(ids, SelectMode::Replace);
  edited();
  return ids;
}

// Hands out at most one job at a time, and only when edits_ wants a new grid. The job stays
// recorded until index_rebuilt() gets its answer or another track replaces this one.
std::optional<Application::IndexJob> Application::take_index_job() {
  if (index_job_running_ || !edits_.index_wants_rebuild()) return std::nullopt;
  index_job_running_ = IndexJob{++index_request_, edits_.line_index()};
  return index_job_running_;
}

void Application::index_rebuilt(std::uint64_t request,
                                std::shared_ptr<const canvas::LineIndex> fresh) {
  // If job 3 was running when a track was loaded, its result finds no job, or one with a higher
  // number, and is dropped.
  if (!index_job_running_ || index_job_running_->request != request) return;
  // Cleared even when no grid came back, so that take_index_job() can offer another job later.
  const IndexJob job = *std::exchange(index_job_running_, std::nullopt);
  if (!fresh) return;  // no memory for it: the edits stay beside the old grid
  edits_.index_rebuilt(job.source, *fresh);
  edited();
}

}  // namespace zandolo::studio
