#include "zandolo/studio/application.hpp"

#include <utility>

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
                          finish_load(std::move(m));
                          return Task::none();
                        },
                        [&](message::Canvas) { return Task::none(); },  // the canvas sends nothing
                    },
                    std::move(message));
}

Task Application::on_menu(menu_bar::Action action) {
  switch (action) {
    case menu_bar::Action::New:
      ++last_request_;
      pending_.reset();  // a file still loading must not overwrite the new document
      state_.new_track();
      track_path_.clear();
      status_ = "New track";
      ++track_generation_;
      return Task::none();
    case menu_bar::Action::Open:
      return Task::show_open_dialog();
    case menu_bar::Action::Quit:
      return Task::quit();
    default:
      return Task::none();  // named but never offered
  }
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
