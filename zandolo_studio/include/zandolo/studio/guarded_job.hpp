#pragma once

#include <exception>
#include <new>
#include <string_view>

namespace zandolo::studio {

/// Why a background job gave no result of its own.
enum class JobFailure { OutOfMemory, Other };

/// "out of memory", "an unexpected error": how the status bar says it.
[[nodiscard]] constexpr std::string_view failure_text(JobFailure failure) {
  return failure == JobFailure::OutOfMemory ? "out of memory" : "an unexpected error";
}

/// Runs one background job (a load, a frame, the overview, a write, a folder listing) so that
/// nothing it throws leaves its thread: whatever escapes becomes `failed(why)`, the job's own
/// kind of failed result, which the window then shows. An exception left in a worker would end
/// the studio, or leave it waiting for an answer that never comes.
template <class Job, class Failed>
auto guarded(Job&& job, Failed&& failed) -> decltype(job()) {
  try {
    return job();
  } catch (const std::bad_alloc&) {
    return failed(JobFailure::OutOfMemory);
  } catch (...) {
    return failed(JobFailure::Other);
  }
}

}  // namespace zandolo::studio
