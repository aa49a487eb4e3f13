#include "line_index_keeper.hpp"

#include <QtConcurrent/QtConcurrentRun>
#include <new>

#include "zandolo/studio/application.hpp"

namespace zandolo::studio {

LineIndexKeeper::LineIndexKeeper(Application& app, QObject* parent) : QObject(parent), app_(&app) {
  connect(&watcher_, &QFutureWatcherBase::finished, this, &LineIndexKeeper::finished);
}

LineIndexKeeper::~LineIndexKeeper() {
  watcher_.disconnect(this);
  watcher_.waitForFinished();  // the job holds its own lines; only its answer is unwanted
}

void LineIndexKeeper::poll() {
  if (request_ != 0) return;
  const auto job = app_->take_index_job();
  if (!job) return;
  request_ = job->request;
  watcher_.setFuture(
      QtConcurrent::run([source = job->source]() -> std::shared_ptr<const canvas::LineIndex> {
        try {
          return std::make_shared<const canvas::LineIndex>(source->rebuilt());
        } catch (const std::bad_alloc&) {
          return nullptr;  // the edits stay beside the old grid
        }
      }));
}

void LineIndexKeeper::finished() {
  const std::uint64_t request = std::exchange(request_, 0);
  const auto fresh = watcher_.result();
  app_->index_rebuilt(request, fresh);
  emit rebuilt();
  if (fresh) poll();  // edits made meanwhile may want another; after running out of memory, not
}

}  // namespace zandolo::studio
