// Writing a million-line track: JSON at most twice the dump of the same track and at most twice
// the JSON read of the file it writes, .trk at most the .trk read of the same file, and the peak
// memory of a write within the output's size + 16 MiB beyond the loaded track. Every side runs in
// this process on tracks held in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "json/track_generator.hpp"
#include "trk/track_generator.hpp"
#include "zandolo/format_core/text_escape.hpp"
#include "zandolo/format_json/reader.hpp"
#include "zandolo/format_json/writer.hpp"
#include "zandolo/format_trk/reader.hpp"
#include "zandolo/format_trk/writer.hpp"
#include "zandolo/tool/track_json.hpp"

namespace {

using zandolo::format_core::Track;

const std::vector<std::byte>& trk_bytes() {
  static const std::vector<std::byte> bytes = zandolo::bench::generate_track(1'000'000).bytes;
  return bytes;
}

const Track& trk_track() {
  static const Track track = *zandolo::format_trk::reader::read(trk_bytes());
  return track;
}

const Track& json_track() {
  static const Track track = [] {
    const std::string text =
        zandolo::bench::generate_track(1'000'000, zandolo::bench::LineForm::Objects);
    return *zandolo::format_json::reader::read(std::as_bytes(std::span(text.data(), text.size())));
  }();
  return track;
}

/// This process's resident and peak resident memory in bytes; writing 5 to clear_refs starts
/// a new peak from what is resident now.
struct Memory {
  std::size_t resident = 0, peak = 0;
};
Memory memory() {
  std::ifstream status("/proc/self/status");
  Memory memory;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) memory.resident = std::stoul(line.substr(6)) * 1024;
    if (line.starts_with("VmHWM:")) memory.peak = std::stoul(line.substr(6)) * 1024;
  }
  return memory;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Runs `write` once more outside the timing to count its peak beyond what was resident,
/// against the output's size.
template <class Write>
void count_memory(benchmark::State& state, Write write) {
  reset_peak();
  const Memory before = memory();
  const std::size_t output = write();
  const Memory after = memory();
  constexpr double mib = 1024.0 * 1024.0;
  state.counters["output_MiB"] = static_cast<double>(output) / mib;
  state.counters["peak_beyond_MiB"] = static_cast<double>(after.peak - before.resident) / mib;
  state.counters["allowed_MiB"] = static_cast<double>(output) / mib + 16.0;
}

void trk_read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zandolo::format_trk::reader::read(trk_bytes()));
}

void trk_write(benchmark::State& state) {
  const Track& track = trk_track();
  for (auto _ : state) benchmark::DoNotOptimize(zandolo::format_trk::writer::write(track));
  count_memory(state, [&] { return zandolo::format_trk::writer::write(track)->bytes.size(); });
}

void dump(benchmark::State& state, const Track& (*track)()) {
  std::FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) benchmark::DoNotOptimize(zandolo::tool::write_track_json(track(), sink));
  std::fclose(sink);
}

void json_write(benchmark::State& state, const Track& (*track)(), bool compact) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zandolo::format_json::writer::write(track(), {.compact_lines = compact}));
  }
  count_memory(state, [&] {
    return zandolo::format_json::writer::write(track(), {.compact_lines = compact})->bytes.size();
  });
}

/// What a write would lose, asked before the studio saves: one pass over the lines, a small share
/// of the write it comes before.
void losses_first(benchmark::State& state, bool json) {
  const Track& track = json_track();
  for (auto _ : state) {
    if (json) {
      benchmark::DoNotOptimize(zandolo::format_json::writer::losses(track));
    } else {
      benchmark::DoNotOptimize(zandolo::format_trk::writer::losses(track));
    }
  }
}

/// The JSON read of what json_write writes of the .trk track.
void json_read_back(benchmark::State& state) {
  static const auto written = *zandolo::format_json::writer::write(trk_track());
  for (auto _ : state) benchmark::DoNotOptimize(zandolo::format_json::reader::read(written.view()));
}

/// The shortest text of every coordinate of the .trk track, the bulk of a JSON write, against
/// the standard library's own.
void numbers(benchmark::State& state, bool standard) {
  std::vector<double> values;
  for (const auto& line : trk_track().solid_lines) {
    values.insert(values.end(), {line.x1, line.y1, line.x2, line.y2});
  }
  char text[zandolo::format_core::shortest_size_max];
  for (auto _ : state) {
    std::size_t size = 0;
    for (const double value : values) {
      char* end = standard ? std::to_chars(text, text + sizeof text, value).ptr
                           : zandolo::format_core::write_shortest(value, text);
      size += static_cast<std::size_t>(end - text);
    }
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

BENCHMARK(trk_read)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK(trk_write)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(dump, trk_track, trk_track)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(json_write, trk_track, trk_track, false)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK(json_read_back)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(dump, json_track, json_track)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(json_write, json_track, json_track, false)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(json_write, json_track_compact, json_track, true)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(losses_first, json, true)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(losses_first, trk, false)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(numbers, write_shortest, false)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(numbers, to_chars, true)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK_MAIN();
