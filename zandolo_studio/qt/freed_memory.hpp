#pragma once

#include <malloc.h>

#include <QThreadPool>

namespace zandolo::studio {

/// Hands what a replaced track, its lines and a finished parse left in the allocator's free
/// lists back to the system, on a worker: without it five loads of a million-line JSON file
/// raised the studio from 218 to 527 MB.
inline void return_freed_memory() {
  QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
}

}  // namespace zandolo::studio
