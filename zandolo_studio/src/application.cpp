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
  return std::visit(overloaded{
                        [&](message::MenuBar m) { return on_menu(m.message.action); },
                        [&](message::OpenTrackFile m) {
                          if (!m.path) return Task::none();  // the user cancelled
                          // A newer choice supersedes any load still under way: its result will be
                          // dropped.
                          pending_ = ++last_request_;
                          status_ = loading_status(*m.path);
                          return Task::read_and_load(std::move(*m.path), *pending_);
                        },
                        [&](message::ParseTrackFile m) {
                          if (m.request != pending_)
                            return Task::none();  // a later Open or New won
                          pending_.reset();
                          if (exporting_) {
                            load_after_export_ = std::move(m);
                            new_after_export_ = false;
                            return Task::none();
                          }
                          finish_load(std::move(m));
                          return Task::none();
                        },
                        [&](message::Canvas) { return Task::none(); },  // the canvas sends nothing
                        [&](message::ExportTrackFile m) { return start_export(std::move(m)); },
                        [&](message::ExportFinished m) { return finish_export(std::move(m)); },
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

Task Application::on_menu(menu_bar::Action action) {
  switch (action) {
    case menu_bar::Action::New:
      ++last_request_;
      pending_.reset();  // a file still loading must not overwrite the new document
      if (exporting_) {
        new_after_export_ = true;
        load_after_export_.reset();
        return Task::none();
      }
      make_new_track();
      return Task::none();
    case menu_bar::Action::Open:
      return Task::show_open_dialog();
    case menu_bar::Action::Export:
      return exportable() ? Task::show_export_dialog() : Task::none();
    case menu_bar::Action::Quit:
      if (exporting_) {  // a write cut short would leave its temporary file behind
        quit_after_export_ = true;
        status_ = "Quitting once the export is written";
        return Task::none();
      }
      return Task::quit();
    default:
      return Task::none();  // named but never offered
  }
}

void Application::make_new_track() {
  state_.new_track();
  track_path_.clear();
  status_ = "New track";
  ++track_generation_;
}

Task Application::start_export(message::ExportTrackFile chosen) {
  if (!chosen.path || exporting_) return Task::none();  // cancelled
  const std::string name(file_name(*chosen.path));
  if (!track_io::format_for_path(*chosen.path)) {
    status_ = "Export failed: " + name + ": a track is exported to a name ending in .trk or .json";
    *out_ << status_ << '\n' << std::flush;
    return Task::none();
  }
  exporting_ = ++last_export_;
  status_ = "Exporting " + name + "...";
  return Task::export_track(std::move(*chosen.path), *exporting_);
}

Task Application::finish_export(message::ExportFinished done) {
  if (done.request != exporting_) return Task::none();
  exporting_.reset();
  const std::string name(file_name(done.path));
  if (!done.result) {
    status_ = "Export failed: " + name + ": " + track_io::save_failure_text(done.result.error());
    *out_ << status_ << '\n' << std::flush;
  } else if (done.result->empty()) {
    status_ = "Exported " + name;
  } else {
    // The status bar shows the first loss; standard output has them all on one line.
    const std::vector<std::string>& losses = *done.result;
    status_ = "Exported " + name + ": " + losses.front();
    if (losses.size() > 1) status_ += " (and " + std::to_string(losses.size() - 1) + " more)";
    std::string line = "Exported " + name + ": " + losses.front();
    for (std::size_t i = 1; i < losses.size(); ++i) line += " | " + losses[i];
    *out_ << line << '\n' << std::flush;
  }
  if (load_after_export_) {
    finish_load(std::move(*load_after_export_));
    load_after_export_.reset();
  } else if (new_after_export_) {
    make_new_track();
  }
  new_after_export_ = false;
  return std::exchange(quit_after_export_, false) ? Task::quit() : Task::none();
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
