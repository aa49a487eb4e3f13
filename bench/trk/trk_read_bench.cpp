// reader::read on a million-line track against the baseline the reader cannot beat: one copy of
// the file's bytes into a fresh buffer plus std::stable_sort of its line IDs. Read the minimum
// of each: --benchmark_repetitions=10 --benchmark_report_aggregates_only.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "track_generator.hpp"
#include "zandolo/format_trk/detail/line_order.hpp"
#include "zandolo/format_trk/reader.hpp"

namespace {

using zandolo::bench::GeneratedTrack;
using Entry = zandolo::format_trk::detail::KeyedRecord<std::uint32_t>;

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
        zandolo::format_trk::detail::radix_sort_by_key(std::span(pairs), std::span(scratch));
    benchmark::DoNotOptimize(sorted.data());
  }
}

// Peak memory of one whole read: the file's bytes plus the most the process grew while reading,
// against the file, the finished track and 16 MiB. Linux only (VmHWM, clear_refs).
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ':', 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

void trk_read_peak_memory(benchmark::State& state) {
  const auto& bytes = million_lines().bytes;
  constexpr double mib = 1024.0 * 1024.0;
  double peak = 0.0, track_size = 0.0;
  for (auto _ : state) {
    malloc_trim(0);  // memory earlier benchmarks freed must not hide fresh pages the read touches
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark restarts from here
    const long before_kib = status_kib("VmRSS");
    {
      const auto track = zandolo::format_trk::reader::read(bytes);
      if (!track) state.SkipWithError("the benchmark track did not read");
      track_size =
          static_cast<double>(track->solid_lines.capacity() * sizeof(track->solid_lines[0]) +
                              track->scenery_lines.capacity() * sizeof(track->scenery_lines[0]));
    }
    peak = std::max(
        peak, static_cast<double>(bytes.size()) + (status_kib("VmHWM") - before_kib) * 1024.0);
  }
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / mib;
  state.counters["track_MiB"] = track_size / mib;
  state.counters["peak_MiB"] = peak / mib;
  state.counters["limit_MiB"] = (static_cast<double>(bytes.size()) + track_size) / mib + 16.0;
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

BENCHMARK(trk_read_peak_memory)->Unit(benchmark::kMillisecond)->Iterations(3);
// Shared machines are noisy: the minimum over repetitions is the figure to compare.
BENCHMARK(trk_read)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(baseline_copy_and_sort)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(sort_pairs_stable_sort)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(sort_pairs_radix)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

BENCHMARK_MAIN();
