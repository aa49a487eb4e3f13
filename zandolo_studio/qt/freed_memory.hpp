#pragma once

#include <malloc.h>

#include <system_error>
#include <thread>

namespace zandolo::studio {

/// Hands what a replaced track, its lines and a finished parse left in the allocator's free
/// lists back to the system, on a thread of its own that nobody waits for: without it five
/// loads of a million-line JSON file raised the studio from 218 to 527 MB.
inline void return_freed_memory() {
  try {
    std::thread([] { ::malloc_trim(0); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the memory stays with the allocator, as it did before.
  }
}

}  // namespace zandolo::studio
