#include "zandolo/studio/application.hpp"

#include <string>
#include <utility>
#include <vector>

#include "zandolo/studio/application_view.hpp"
#include "zandolo/studio/overloaded.hpp"

namespace zandolo::studio {

Application::Application(std::ostream& out)
    : out_(&out), state_(ZandoloApplicationState::create()) {}

Task Application::handle_message(Message message) {
  return std::visit(
      overloaded{
          [&](message::MenuBar m) { return on_menu(m.message.action); },
          [&](message::OpenTrackFile m) {
            if (!m.path) return Task::none();  // the user cancelled
            return guarded(OpenFile{std::move(*m.path)});
          },
          [&](message::ParseTrackFile m) {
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

bool Application::modified() const { return false; }

format_core::Track Application::snapshot() const {
  const format_core::Track& track = state_.track;
  format_core::TrackBuilder copy;
  copy.solid_lines = track.solid_lines;
  copy.scenery_lines = track.scenery_lines;
  copy.layers = track.layers;
  copy.layer_folders = track.layer_folders;
  copy.riders = track.riders;
  copy.title = track.title;
  copy.artist = track.artist;
  copy.description = track.description;
  copy.audio_filename = track.audio_filename;
  copy.audio_offset = track.audio_offset;
  copy.duration = track.duration;
  copy.grid_version = track.grid_version;
  return std::move(copy).build();
}

void Application::mark_saved() {}

const std::vector<std::string>& Application::losses() const {
  static const std::vector<std::string> none;
  return unwritten_ ? unwritten_->losses : none;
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
      return writing_ ? Task::none() : Task::show_save_dialog();
    case menu_bar::Action::Export:
      return writing_ ? Task::none() : Task::show_export_dialog();
    case menu_bar::Action::Quit:
      return guarded(QuitStudio{});
    default:
      return Task::none();  // named but never offered
  }
}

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
  status_ = loading_status(path);
  return Task::read_and_load(std::move(path), *pending_);
}

Task Application::answer_unsaved(message::UnsavedAnswered answer) {
  if (!deferred_ || deferred_waits_for_save_) return Task::none();
  switch (answer.answer) {
    case message::UnsavedAnswered::Answer::Cancel:
      deferred_.reset();
      return Task::none();
    case message::UnsavedAnswered::Answer::Discard: {
      Deferred action = std::move(*deferred_);
      deferred_.reset();
      return carry_out(std::move(action));
    }
    case message::UnsavedAnswered::Answer::Save: {
      deferred_waits_for_save_ = true;
      Task task = on_save();
      // Only a write or the Save As dialog leads on to the action.
      if (task.kind != Task::Kind::WriteTrack && task.kind != Task::Kind::ShowSaveDialog) {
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
  track_path_.clear();
  status_ = "New track";
  ++track_generation_;
}

Task Application::on_save() {
  if (writing_) return Task::none();
  // An untitled document, or one whose file the writers cannot make, asks for a name.
  if (track_path_.empty() || !track_io::format_for_path(track_path_)) {
    return Task::show_save_dialog();
  }
  return start_write(WriteKind::Save, track_path_);
}

Task Application::start_write(WriteKind kind, std::optional<std::string> path) {
  if (writing_) return Task::none();
  if (!path) return end_write(false);  // the dialog was cancelled
  const std::string name = visible_text(file_name(*path), shown_characters);
  const bool save = kind == WriteKind::Save;
  if (!track_io::format_for_path(*path)) {
    status_ = std::string(save ? "Save failed: " : "Export failed: ") + name + ": a track is " +
              (save ? "saved" : "exported") + " to a name ending in .trk or .json";
    *out_ << status_ << '\n' << std::flush;
    return end_write(false);
  }
  writing_ = Write{++last_write_, kind, std::move(*path), track_generation_};
  // The worker writes a copy, so the document stays free to change.
  write_snapshot_ = std::make_shared<const format_core::Track>(snapshot());
  status_ = (save ? "Saving " : "Exporting ") + name + "...";
  return Task::write_track(writing_->path, writing_->request);
}

Task Application::finish_write(message::WriteFinished done) {
  if (!writing_ || done.request != writing_->request) return Task::none();
  const bool save = writing_->kind == WriteKind::Save;
  const std::string name = visible_text(file_name(done.path), shown_characters);
  if (!done.result) {
    if (done.result.error() == track_io::SaveFailure(IoErrorKind::Interrupted)) {
      status_ = std::string(save ? "Save" : "Export") + " cancelled: nothing written";
    } else {
      status_ = std::string(save ? "Save failed: " : "Export failed: ") + name + ": " +
                track_io::save_failure_text(done.result.error());
      *out_ << status_ << '\n' << std::flush;
    }
    return end_write(false);
  }
  if (done.result->unwritten) {
    if (writing_->cancelled) {
      status_ = std::string(save ? "Save" : "Export") + " cancelled: nothing written";
      return end_write(false);
    }
    unwritten_ = std::move(done.result->unwritten);
    write_snapshot_.reset();  // the bytes are all that is needed now
    return Task::ask_losses(done.path, done.request);
  }
  // The status bar shows the first loss; standard output has them all on one line.
  const std::vector<std::string>& losses = done.result->losses;
  status_ = (save ? "Saved " : "Exported ") + name;
  if (!losses.empty()) {
    std::string line = status_ + ": " + losses.front();
    status_ = line;
    if (losses.size() > 1) status_ += " (and " + std::to_string(losses.size() - 1) + " more)";
    for (std::size_t i = 1; i < losses.size(); ++i) line += " | " + losses[i];
    *out_ << line << '\n' << std::flush;
  }
  // A Save names the document's file, unless another track replaced the saved one meanwhile.
  if (save && writing_->track_generation == track_generation_) {
    track_path_ = std::move(done.path);
    mark_saved();
  }
  return end_write(save);
}

Task Application::answer_losses(message::LossesAnswered answer) {
  if (!writing_ || answer.request != writing_->request || !unwritten_) return Task::none();
  const bool save = writing_->kind == WriteKind::Save;
  if (!answer.write || writing_->cancelled) {
    status_ = std::string(save ? "Save" : "Export") + " cancelled: nothing written";
    return end_write(false);
  }
  status_ = (save ? "Saving " : "Exporting ") +
            visible_text(file_name(writing_->path), shown_characters) + "...";
  return Task::write_bytes(writing_->path, writing_->request);
}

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

Task Application::end_write(bool saved) {
  writing_.reset();
  write_snapshot_.reset();
  unwritten_.reset();
  Task next = Task::none();
  if (deferred_ && deferred_waits_for_save_) {
    Deferred action = std::move(*deferred_);
    deferred_.reset();
    deferred_waits_for_save_ = false;
    if (saved) next = carry_out(std::move(action));
  }
  if (std::exchange(quit_after_write_, false)) return guarded(QuitStudio{});
  return next;
}

void Application::finish_load(message::ParseTrackFile done) {
  if (!done.result) {
    // Standard output keeps the exact line; the status bar says which file it was about.
    const std::string line = load_failure_line(done.result.error());
    *out_ << line << '\n' << std::flush;
    status_ = failure_status(done.path, line);
    return;
  }
  state_.replace_track(std::move(*done.result));
  track_path_ = std::move(done.path);
  const auto& track = state_.track;
  status_ = load_status(visible_text(file_name(track_path_), shown_characters),
                        track.solid_lines.size() + track.scenery_lines.size(), done.seconds);
  ++track_generation_;
}

}  // namespace zandolo::studio
