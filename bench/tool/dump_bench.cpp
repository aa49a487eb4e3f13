// zandolo-track dump against loading the same track: dumping should cost at most about twice
// the load. Both sides run here on one 1,000,000-line .trk held in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "track_json.hpp"
#include "zandolo/studio/api.hpp"

namespace {

const std::vector<std::byte>& million_lines() {
  static const std::vector<std::byte> bytes = [] {
    std::string out = "TRK\xf2";
    auto put = [&](const void* data, std::size_t size) {
      out.append(static_cast<const char*>(data), size);
    };
    const std::string features = "REDMULTIPLIER;SCENERYWIDTH";
    const std::uint8_t version = 1;
    put(&version, 1);
    const std::uint16_t length = features.size();
    put(&length, 2);
    out += features;
    const double start[2] = {0, 0};
    put(start, sizeof start);
    const std::uint32_t count = 1'000'000;
    put(&count, 4);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> step(-40.0, 40.0);
    double x = 0, y = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t kind = i % 5 == 0 ? 0 : (i % 7 == 0 ? 2 : 1);
      put(&kind, 1);
      if (kind == 0) {
        const std::uint8_t width = 15;
        put(&width, 1);
      } else {
        if (kind == 2) {
          const std::uint8_t multiplier = 2;
          put(&multiplier, 1);
        }
        const std::int32_t id = static_cast<std::int32_t>(i);
        put(&id, 4);
      }
      const double x2 = x + step(random), y2 = y + step(random) * 0.5;
      const double ends[4] = {x, y, x2, y2};
      put(ends, sizeof ends);
      x = x2;
      y = y2;
    }
    std::vector<std::byte> bytes(out.size());
    std::memcpy(bytes.data(), out.data(), out.size());
    return bytes;
  }();
  return bytes;
}

void load(benchmark::State& state) {
  for (auto _ : state) {
    auto track = zandolo::studio::read_track("bench.trk", million_lines());
    benchmark::DoNotOptimize(track);
  }
}

void dump(benchmark::State& state) {
  const auto track = zandolo::studio::read_track("bench.trk", million_lines());
  if (!track) {
    state.SkipWithError("the bench track did not load");
    return;
  }
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) benchmark::DoNotOptimize(zandolo::tool::write_track_json(*track, sink));
  std::fclose(sink);
}

}  // namespace

BENCHMARK(load)->Unit(benchmark::kMillisecond);
BENCHMARK(dump)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
