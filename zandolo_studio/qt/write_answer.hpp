#pragma once

#include <QFuture>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "guarded_run.hpp"
#include "zandolo/studio/message.hpp"

namespace zandolo::studio {

/// A write that ended without its own answer (it threw, or the pool never ran it): a failed one.
inline std::shared_ptr<message::WriteFinished> failed_write(std::string path, std::uint64_t request,
                                                            JobFailure why) {
  return std::make_shared<message::WriteFinished>(message::WriteFinished{
      request, std::move(path),
      std::unexpected(track_io::SaveFailure(
          why == JobFailure::OutOfMemory ? IoErrorKind::OutOfMemory : IoErrorKind::Other))});
}

/// What a finished write's future says, always an answer: one that never came would leave the
/// studio waiting for ever, its Quit too. Empty only when not even a failure can be made.
inline std::shared_ptr<message::WriteFinished> write_answer(
    const QFuture<std::shared_ptr<message::WriteFinished>>& future, std::string path,
    std::uint64_t request) {
  std::shared_ptr<message::WriteFinished> done = result_of(future);
  if (done) return done;
  try {
    return failed_write(std::move(path), request, JobFailure::Other);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace zandolo::studio
