#pragma once

#include <atomic>
#include <cstdint>

namespace zandolo::format_core {

/// How far a long read or write of one file has come, in bytes of that file. The worker doing
/// the job raises `done` now and then; the window reads both to fill its progress bar. `total`
/// is set once, before the work starts.
struct Progress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};

  /// The share done, 0 to 1; 0 while the total is unknown.
  [[nodiscard]] double share() const {
    const auto all = total.load(std::memory_order_relaxed);
    if (all == 0) return 0.0;
    const auto part = done.load(std::memory_order_relaxed);
    return part >= all ? 1.0 : static_cast<double>(part) / static_cast<double>(all);
  }
};

}  // namespace zandolo::format_core
