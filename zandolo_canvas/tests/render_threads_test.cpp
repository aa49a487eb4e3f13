// A frame asked of more threads than the process can start is painted by the ones it has.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/canvas/testing/tracks.hpp"

using namespace zandolo::canvas;

namespace {

/// The address space the process holds now, in bytes.
rlim_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return rlim_t(std::stoull(line.substr(7))) * 1024;
  }
  return 0;
}

}  // namespace

TEST(RenderFrame, PaintsWithTheThreadsThereAreWhenNoMoreCanStart) {
  const auto track = test_tracks::scattered_track(400);
  const LineIndex index(track);
  const View view{{0, 0}, -2.0, 160, 120};
  const PixelBuffer alone = render_frame(index, view, 1);
  PixelBuffer reuse(160, 120);
  // In a child: with the address space capped just above what is in use, no new thread gets a
  // stack, so every helper fails to start.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t cap = address_space_in_use() + (4 << 20);
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    // Threads that wait for ever take up the stacks the C library keeps from earlier threads,
    // until none can start.
    static std::atomic<bool> release{false};
    auto* waiting = new std::vector<std::thread>();
    waiting->reserve(1000);
    for (;;) {
      if (waiting->size() == 1000) ::_exit(4);  // threads still start: the case is not made
      try {
        waiting->emplace_back([] {
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    try {
      const PixelBuffer banded = render_frame(index, view, 8, nullptr, std::move(reuse));
      const bool same = banded.width() == alone.width() && banded.height() == alone.height() &&
                        std::equal(banded.data(), banded.data() + 160 * 120, alone.data());
      ::_exit(same ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: another picture, 2: threw, 3: no limit, 4: a thread started";
}

// Out of memory in the middle of a pile, in any painting thread, reaches the caller as
// std::bad_alloc (which the tool and the studio answer) instead of ending the process.
TEST(RenderFrame, RunningOutOfMemoryWhilePaintingReachesTheCaller) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer ends the process on a failed allocation itself";
#endif
  zandolo::format_core::TrackBuilder builder;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 400000; ++i)
    builder.solid_lines.push_back(
        test_tracks::solid(unit(random), unit(random), unit(random), unit(random)));
  const LineIndex index(std::move(builder).build());
  const Camera camera = fit(index, 160, 120);
  const View view{camera.position, camera.zoom, 160, 120};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the helper's stack and a little more, not for the notes of a pile this tall.
    const rlim_t cap = address_space_in_use() + (10 << 20);
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    try {
      const PixelBuffer picture = render_frame(index, view, 2);
      ::_exit(picture.empty() ? 1 : 0);  // the memory was enough after all
    } catch (const std::bad_alloc&) {
      ::_exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an empty picture, 3: no limit";
}
