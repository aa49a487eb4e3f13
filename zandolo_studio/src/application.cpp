#include "zandolo/studio/application.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zandolo/studio/application_view.hpp"
#include "zandolo/studio/overloaded.hpp"

namespace zandolo::studio {

namespace {

// Tracks up to this many lines get their grid at once; bigger ones build it on a worker.
constexpr std::size_t lines_indexed_at_once = 50000;

}  // namespace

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

bool Application::modified() const { return edits_.modified(); }

format_core::Track Application::snapshot() const { return edits_.snapshot(state_.track); }

void Application::mark_saved() { edits_.mark_saved(); }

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
  edits_ = TrackEdits();
  index_job_running_.reset();
  track_path_.clear();
  status_ = "New track";
  ++track_generation_;
  ++document_generation_;
}

Task Application::start_export(message::ExportTrackFile chosen) {
  if (!chosen.path || exporting_) return Task::none();  // cancelled
  const std::string name = visible_text(file_name(*chosen.path), shown_characters);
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
  const std::string name = visible_text(file_name(done.path), shown_characters);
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
  // A small track gets its grid at once; a big one is drawn and hit without a grid for the
  // moment it takes a worker to build one.
  auto lines = canvas::LineIndex::lines_of(state_.track);
  canvas::LineIndex index = lines.size() <= lines_indexed_at_once
                                ? canvas::LineIndex(std::move(lines))
                                : canvas::LineIndex::without_grid(std::move(lines));
  edits_ = TrackEdits(state_.track, std::move(index));
  index_job_running_.reset();
  ++document_generation_;
  track_path_ = std::move(done.path);
  const auto& track = state_.track;
  status_ = load_status(visible_text(file_name(track_path_), shown_characters),
                        track.solid_lines.size() + track.scenery_lines.size(), done.seconds);
  ++track_generation_;
}

}  // namespace zandolo::studio

namespace zandolo::studio {

// ---- Editing. While a worker writes the track, its lines and texts stay as they are: edits
// wait for the export to end.

void Application::edited() { ++document_generation_; }

std::optional<LineId> Application::add_line(canvas::LineKind kind, canvas::Point a,
                                            canvas::Point b) {
  const LineFields line = new_line(kind, a, b, edits_.gravity_well_size());
  const auto ids = add_lines(std::span(&line, 1));
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

std::vector<LineId> Application::add_lines(std::span<const LineFields> lines) {
  if (exporting_) return {};
  auto ids = edits_.add_lines(state_.track, lines);
  if (!ids.empty()) edited();
  return ids;
}

bool Application::erase_lines(std::span<const LineId> ids) {
  if (exporting_ || !edits_.remove_lines(state_.track, ids, "Erase")) return false;
  edited();
  return true;
}

bool Application::delete_selection() {
  if (exporting_ || !edits_.remove_lines(state_.track, edits_.selection(), "Delete")) return false;
  edited();
  return true;
}

bool Application::move_selection(double dx, double dy) {
  if (exporting_ || !edits_.move_lines(state_.track, edits_.selection(), dx, dy)) return false;
  edited();
  return true;
}

bool Application::flip_selection() {
  if (exporting_ || !edits_.flip_lines(state_.track, edits_.selection())) return false;
  edited();
  return true;
}

std::optional<LineId> Application::set_line(LineId id, const LineFields& fields) {
  if (exporting_) return std::nullopt;
  const auto after = edits_.set_line(state_.track, id, fields);
  if (after) edited();
  return after;
}

bool Application::set_text(TrackText which, std::optional<std::string> text) {
  if (exporting_ || !edits_.set_text(state_.track, which, std::move(text))) return false;
  edited();
  return true;
}

bool Application::set_audio_offset(std::optional<double> offset) {
  if (exporting_ || !edits_.set_audio_offset(state_.track, offset)) return false;
  edited();
  return true;
}

bool Application::move_rider(std::size_t rider, format_core::Vec2 start) {
  if (exporting_ || !edits_.move_rider(state_.track, rider, start)) return false;
  edited();
  return true;
}

void Application::begin_gesture() { edits_.begin_gesture(); }

void Application::end_gesture() { edits_.end_gesture(); }

bool Application::undo() {
  if (exporting_ || !edits_.undo(state_.track)) return false;
  edited();
  return true;
}

bool Application::redo() {
  if (exporting_ || !edits_.redo(state_.track)) return false;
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
  if (edits_.selected_count() == 0) return;
  edits_.clear_selection();
  edited();
}

std::string Application::copy_selection() const {
  if (edits_.selected_count() == 0) return {};
  std::vector<LineFields> lines;
  for (const LineId id : edits_.selection()) lines.push_back(edits_.line(state_.track, id));
  return lines_to_json(lines);
}

std::string Application::cut_selection() {
  if (exporting_) return {};
  std::string text = copy_selection();
  if (text.empty() || !edits_.remove_lines(state_.track, edits_.selection(), "Cut")) return {};
  edited();
  return text;
}

std::expected<std::vector<LineId>, std::string> Application::paste(std::string_view text,
                                                                   canvas::Point at) {
  if (exporting_) return std::unexpected("the track is being written; paste again in a moment");
  auto lines = lines_from_json(text);
  if (!lines) return std::unexpected(std::move(lines.error()));
  std::vector<LineFields> placed = placed_at(std::move(*lines), at);
  // Pasted solid lines take this track's gravity well, as drawn ones do.
  for (LineFields& line : placed) line.gravity_well_size = edits_.gravity_well_size();
  auto ids = edits_.paste_lines(state_.track, placed);
  edits_.select(ids, SelectMode::Replace);
  edited();
  return ids;
}

std::optional<Application::IndexJob> Application::take_index_job() {
  if (index_job_running_ || !edits_.index_wants_rebuild()) return std::nullopt;
  index_job_running_ = IndexJob{++index_request_, edits_.line_index()};
  return index_job_running_;
}

void Application::index_rebuilt(std::uint64_t request,
                                std::shared_ptr<const canvas::LineIndex> fresh) {
  if (!index_job_running_ || index_job_running_->request != request) return;
  const IndexJob job = *std::exchange(index_job_running_, std::nullopt);
  if (!fresh) return;  // no memory for it: the edits stay beside the old grid
  edits_.index_rebuilt(job.source, *fresh);
  edited();
}

}  // namespace zandolo::studio
