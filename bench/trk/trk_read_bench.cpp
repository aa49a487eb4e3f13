// reader::read on a million-line track against the baseline the reader cannot beat: one copy of
// the file's bytes into a fresh buffer plus std::stable_sort of its line IDs. Read the minimum
// of each: --benchmark_repetitions=10 --benchmark_report_aggregates_only.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "track_generator.hpp"
#include "zandolo/format_core/detail/key_order.hpp"
#include "zandolo/format_trk/reader.hpp"

namespace {

using zandolo::bench::GeneratedTrack;
using Entry = zandolo::format_core::detail::KeyedPosition<std::uint32_t>;

const GeneratedTrack& million_lines() {  // generated once per run
  static const GeneratedTrack track = zandolo::bench::generate_track(1'000'000);
  return track;
}

void trk_read(benchmark::State& state) {
  const auto& bytes = million_lines().bytes;
  for (auto _ : state) {
    auto track = zandolo::format_trk::reader::read(bytes);
    if (!track) state.SkipWithError("the benchmark track did not read");
    benchmark::DoNotOptimize(track);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void baseline_copy_and_sort(benchmark::State& state) {
  const auto& track = million_lines();
  for (auto _ : state) {
    std::vector<std::byte> copy(track.bytes);
    std::vector<std::uint32_t> ids(track.solid_ids);
    std::stable_sort(ids.begin(), ids.end());
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(ids.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * track.bytes.size()));
}

// The reader's own sort step, on (ID, offset) pairs: the radix sort it uses against
// std::stable_sort.
std::vector<Entry> id_offset_pairs() {
  const auto& ids = million_lines().solid_ids;
  std::vector<Entry> pairs(ids.size());
  for (std::uint32_t i = 0; i < ids.size(); ++i) pairs[i] = {ids[i], i * 40};
  return pairs;
}

void sort_pairs_stable_sort(benchmark::State& state) {
  const auto pristine = id_offset_pairs();
  for (auto _ : state) {
    std::vector<Entry> pairs(pristine);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    benchmark::DoNotOptimize(pairs.data());
  }
}

void sort_pairs_radix(benchmark::State& state) {
  const auto pristine = id_offset_pairs();
  for (auto _ : state) {
    std::vector<Entry> pairs(pristine);
    std::vector<Entry> scratch(pairs.size());
    const auto sorted =
        zandolo::format_core::detail::radix_sort_by_key(std::span(pairs), std::span(scratch));
    benchmark::DoNotOptimize(sorted.data());
  }
}

// Peak memory of one whole read: the file's bytes plus the most the process grew while reading,
// against the file, the finished track and 16 MiB. Each read runs in a forked child with glibc's
// mmap threshold back at its default, as in a fresh process: after earlier benchmarks freed
// big blocks, glibc would keep the reader's temporaries on its heap and count them after free.
// Linux only (VmHWM, clear_refs).
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ':', 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

struct PeakMemory {
  double growth = -1.0;  // bytes the process grew by during the read; negative on failure
  double track = 0.0;    // bytes the finished track's lines take
};

PeakMemory measure_one_read(const std::vector<std::byte>& bytes) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark restarts from here
    const long before_kib = status_kib("VmRSS");
    PeakMemory result;
    if (const auto track = zandolo::format_trk::reader::read(bytes)) {
      result.track =
          static_cast<double>(track->solid_lines.capacity() * sizeof(track->solid_lines[0]) +
                              track->scenery_lines.capacity() * sizeof(track->scenery_lines[0]));
      result.growth = (status_kib("VmHWM") - before_kib) * 1024.0;
    }
    const bool sent = write(channel[1], &result, sizeof result) == sizeof result;
    _exit(sent ? 0 : 1);
  }
  PeakMemory result;
  if (child > 0 && read(channel[0], &result, sizeof result) != sizeof result) result = {};
  close(channel[0]);
  close(channel[1]);
  if (child > 0) waitpid(child, nullptr, 0);
  return result;
}

void trk_read_peak_memory(benchmark::State& state) {
  const auto& bytes = million_lines().bytes;
  constexpr double mib = 1024.0 * 1024.0;
  PeakMemory peak;
  for (auto _ : state) {
    const PeakMemory one = measure_one_read(bytes);
    if (one.growth < 0) state.SkipWithError("could not measure the read");
    if (one.growth > peak.growth) peak = one;
  }
  const auto file = static_cast<double>(bytes.size());
  state.counters["file_MiB"] = file / mib;
  state.counters["track_MiB"] = peak.track / mib;
  state.counters["peak_MiB"] = (file + peak.growth) / mib;
  state.counters["limit_MiB"] = (file + peak.track) / mib + 16.0;
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

BENCHMARK(trk_read_peak_memory)->Iterations(3)->Repetitions(1);  // its figures are the counters
// Shared machines are noisy: the minimum over repetitions is the figure to compare.
BENCHMARK(trk_read)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(baseline_copy_and_sort)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(sort_pairs_stable_sort)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(sort_pairs_radix)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

BENCHMARK_MAIN();
