#include "load_runner.hpp"

#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace zandolo::studio {

/// Where a load thread hands its result: the runner while it lives, nowhere after.
struct LoadRunner::Mailbox {
  std::mutex mutex;
  LoadRunner* runner = nullptr;
};

LoadRunner::LoadRunner(Done done, QObject* parent)
    : QObject(parent), done_(std::move(done)), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->runner = this;
}

LoadRunner::~LoadRunner() {
  stop_all_but(std::nullopt);
  const std::lock_guard lock(mailbox_->mutex);
  mailbox_->runner = nullptr;
}

void LoadRunner::start(std::string path, std::uint64_t request,
                       std::shared_ptr<format_core::Progress> progress) {
  std::stop_source stop;
  running_[request] = stop;
  try {
    launch(std::move(path), request, stop.get_token(), std::move(progress));
  } catch (const std::system_error& error) {
    // No thread to be had (the process is at its limit): the load fails like a read would.
    running_.erase(request);
    done_(message::ParseTrackFile{
        request,
        {},
        std::unexpected(LoadFailure{track_io::io_error_kind_from_errno(error.code().value())}),
        0.0});
  }
}

void LoadRunner::launch(std::string path, std::uint64_t request, std::stop_token stop,
                        std::shared_ptr<format_core::Progress> progress) {
  // Detached: the thread owns its path, its stop token and its share of the mailbox, and
  // touches nothing else, so it may outlive the window and even be cut off at exit.
  std::thread([mailbox = mailbox_, path = std::move(path), request, stop,
               progress = std::move(progress)]() mutable {
    std::shared_ptr<message::ParseTrackFile> done;
    try {
      done = std::make_shared<message::ParseTrackFile>(
          read_and_parse(path, request, stop, progress.get()));
      // A stopped load's track is dropped here, off the UI thread.
      if (stop.stop_requested())
        done->result = std::unexpected(LoadFailure{IoErrorKind::Interrupted});
    } catch (const std::exception& error) {
      // Nothing may escape a thread: the load fails, the studio keeps its track.
      const bool memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
      done = std::make_shared<message::ParseTrackFile>(message::ParseTrackFile{
          request, std::move(path),
          std::unexpected(LoadFailure{memory ? IoErrorKind::OutOfMemory : IoErrorKind::Other}),
          0.0});
    }
    const std::lock_guard lock(mailbox->mutex);
    if (mailbox->runner == nullptr) return;
    // Queued to the runner: dropped unseen if the runner is gone before the UI thread gets to it.
    QMetaObject::invokeMethod(
        mailbox->runner,
        [runner = mailbox->runner, done] {
          runner->running_.erase(done->request);
          runner->done_(std::move(*done));
        },
        Qt::QueuedConnection);
  }).detach();
}

void LoadRunner::stop_all_but(std::optional<std::uint64_t> keep) {
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->first == keep) {
      ++it;
      continue;
    }
    it->second.request_stop();
    it = running_.erase(it);
  }
}

}  // namespace zandolo::studio
