// zandolo-track dump against loading the same track: dumping should cost at most about twice
// the load. Both sides run in this process on a million-line track held in memory, once as a
// .trk file and once as a JSON file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "json/track_generator.hpp"
#include "trk/track_generator.hpp"
#include "zandolo/tool/track_json.hpp"
#include "zandolo/track_io/load.hpp"

namespace {

struct File {
  const char* path;
  std::vector<std::byte> bytes;
};

// The realistic million-line tracks the readers' own benchmarks read.
const File& trk_file() {
  static const File file{"bench.trk", zandolo::bench::generate_track(1'000'000).bytes};
  return file;
}

const File& json_file() {
  static const File file = [] {
    const std::string text =
        zandolo::bench::generate_track(1'000'000, zandolo::bench::LineForm::Objects);
    File made{"bench.json", std::vector<std::byte>(text.size())};
    std::memcpy(made.bytes.data(), text.data(), text.size());
    return made;
  }();
  return file;
}

void load(benchmark::State& state, const File& (*file)()) {
  for (auto _ : state) {
    auto track = zandolo::track_io::read_track(file().path, file().bytes);
    benchmark::DoNotOptimize(track);
  }
}

void dump(benchmark::State& state, const File& (*file)()) {
  const auto track = zandolo::track_io::read_track(file().path, file().bytes);
  if (!track) {
    state.SkipWithError("the bench track did not load");
    return;
  }
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) benchmark::DoNotOptimize(zandolo::tool::write_track_json(*track, sink));
  std::fclose(sink);
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

BENCHMARK_CAPTURE(load, trk, trk_file)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(dump, trk, trk_file)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(load, json, json_file)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(dump, json, json_file)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_MAIN();
