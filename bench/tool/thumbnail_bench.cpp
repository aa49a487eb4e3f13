// zandolo-track thumbnail against loading the same track: a file manager waits for both, and
// the whole should take well under a second for a million lines. Everything runs in this
// process on the million-line .trk track held in memory. The hostile tracks (piles of strokes
// over the whole picture, long crossings) must thumbnail at 1024 px within a second too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "hostile_tracks.hpp"
#include "trk/track_generator.hpp"
#include "zandolo/tool/thumbnail_command.hpp"
#include "zandolo/track_io/load.hpp"

namespace {

const std::vector<std::byte>& trk_bytes() {
  static const std::vector<std::byte> bytes = zandolo::bench::generate_track(1'000'000).bytes;
  return bytes;
}

int threads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void load(benchmark::State& state) {
  for (auto _ : state) {
    auto track = zandolo::track_io::read_track("bench.trk", trk_bytes());
    benchmark::DoNotOptimize(track);
  }
}

// The picture alone, from a loaded track: index, paint, PNG.
void thumbnail(benchmark::State& state) {
  const auto track = zandolo::track_io::read_track("bench.trk", trk_bytes());
  if (!track) {
    state.SkipWithError("the bench track did not load");
    return;
  }
  for (auto _ : state) {
    auto png = zandolo::tool::thumbnail_png(*track, int(state.range(0)), threads());
    benchmark::DoNotOptimize(png);
  }
}

// What the command does after reading the file: parse, then the picture.
void load_and_thumbnail(benchmark::State& state) {
  for (auto _ : state) {
    auto track = zandolo::track_io::read_track("bench.trk", trk_bytes());
    auto png = zandolo::tool::thumbnail_png(*track, int(state.range(0)), threads());
    benchmark::DoNotOptimize(png);
  }
}

// Thumbnails of the hostile tracks: shape, lines, pixels on the longer side.
void thumbnail_hostile(benchmark::State& state) {
  using zandolo::bench::hostile::Shape;
  const auto shape = Shape(state.range(0));
  const auto track = zandolo::bench::hostile::track(shape, std::size_t(state.range(1)));
  state.SetLabel(zandolo::bench::hostile::name(shape));
  for (auto _ : state) {
    auto png = zandolo::tool::thumbnail_png(track, int(state.range(2)), threads());
    benchmark::DoNotOptimize(png);
  }
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

BENCHMARK(load)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", minimum);
BENCHMARK(thumbnail)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK(thumbnail_hostile)
    ->Args({0, 10'000, 1024})
    ->Args({0, 100'000, 256})
    ->Args({0, 100'000, 1024})
    ->Args({1, 100'000, 1024})
    ->Args({2, 1'000'000, 1024})
    ->Args({3, 1'000'000, 1024})
    ->Args({1, 1'000'000, 1024})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // both painting threads: steadier than the clock on a busy machine
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK(load_and_thumbnail)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_MAIN();
