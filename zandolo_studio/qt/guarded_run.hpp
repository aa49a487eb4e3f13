#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

#include "zandolo/studio/guarded_job.hpp"

namespace zandolo::studio {

/// Every background job of the window starts here: `job` runs on the pool through `guarded`,
/// so its future always holds a result and never an exception. Should even `failed` throw (no
/// memory left to say so), the result is an empty one, which the watcher takes as failed too.
template <class Job, class Failed>
auto run_guarded(Job job, Failed failed) -> QFuture<std::invoke_result_t<Job&>> {
  using Result = std::invoke_result_t<Job&>;
  return QtConcurrent::run(QThreadPool::globalInstance(),
                           [job = std::move(job), failed = std::move(failed)]() mutable {
                             try {
                               return guarded(job, failed);
                             } catch (...) {
                               return Result{};
                             }
                           });
}

/// The job's result, or an empty one when the future ended without any (cancelled, or the
/// pool could not run it): an answer that never comes must not leave the window waiting.
template <class Result>
Result result_of(const QFuture<Result>& future) {
  return future.resultCount() > 0 ? future.result() : Result{};
}

}  // namespace zandolo::studio
