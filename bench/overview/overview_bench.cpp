// The overview of the whole track (240 × 150, hairlines) on the generated million-line .trk
// track, next to what the studio does before it anyway: loading the track and building the
// canvas's grid, which the overview shares. The overview must stand within 100 ms of the track.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "track_generator.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/studio/api.hpp"
#include "zandolo/studio/overview.hpp"

namespace {

using namespace zandolo;

constexpr int overview_width = 240, overview_height = 150;

const std::vector<std::byte>& track_file() {
  static const std::vector<std::byte> bytes = bench::generate_track(1'000'000).bytes;
  return bytes;
}

const format_core::Track& track() {
  static const format_core::Track track = *studio::read_track("bench.trk", track_file());
  return track;
}

const canvas::LineIndex& line_index() {
  static const canvas::LineIndex index(track());
  return index;
}

// Baselines: the load itself, and the canvas's grid the overview waits for.
void load(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(studio::read_track("bench.trk", track_file()));
}

void canvas_grid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(canvas::LineIndex(track()));
}

// The overview from the canvas's grid, banded over one or two threads.
void overview_render(benchmark::State& state) {
  const canvas::View view =
      studio::overview::fitted_view(line_index(), overview_width, overview_height);
  const int threads = int(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(studio::overview::render(line_index(), view, threads));
}

// From the track to the finished overview: the grid, then the picture.
void overview_from_track(benchmark::State& state) {
  const int threads = int(state.range(0));
  for (auto _ : state) {
    const canvas::LineIndex index(track());
    const canvas::View view = studio::overview::fitted_view(index, overview_width, overview_height);
    benchmark::DoNotOptimize(studio::overview::render(index, view, threads));
  }
}

double minimum(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

}  // namespace

BENCHMARK(load)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(canvas_grid)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(overview_render)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum)
    ->UseRealTime();
BENCHMARK(overview_from_track)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum)
    ->UseRealTime();
BENCHMARK_MAIN();
