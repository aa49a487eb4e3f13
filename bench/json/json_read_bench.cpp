// reader::read on a 1,000,000-line track beside a full simdjson DOM parse of the same bytes, once
// with object-form lines and once with compact ones; then each again from the file on disk:
// the studio's load, which reads the lines as the bytes come, against reading the file into
// fresh memory and parsing it with the DOM. Run with
// --benchmark_repetitions=N and compare the minimums. Peak memory is the resident high-water
// mark the read adds, and the heap it holds at its peak.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>
#include <algorithm>

#include <fcntl.h>
#include <unistd.h>
#include <cstddef>
#include <cstdlib>

#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "track_generator.hpp"
#include "zandolo/format_json/reader.hpp"
#include "zandolo/track_io/load.hpp"

// Every operator new of the process is counted, so the heap a read holds at its peak is known
// exactly, beside the resident high-water mark (which freed memory kept by malloc can hide).
namespace {
std::size_t heap_live = 0;
std::size_t heap_peak = 0;
void* counted(void* p) {
  if (!p) throw std::bad_alloc();
  heap_live += malloc_usable_size(p);
  heap_peak = std::max(heap_peak, heap_live);
  return p;
}
void uncounted(void* p) {
  if (p) heap_live -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n)); }
void* operator new(std::size_t n, std::align_val_t a) {
  const auto align = static_cast<std::size_t>(a);
  return counted(std::aligned_alloc(align, (n + align - 1) / align * align));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

using zandolo::bench::LineForm;
constexpr std::size_t line_count = 1'000'000;

const std::string& track_bytes(LineForm form) {
  static const std::string objects = zandolo::bench::generate_track(line_count, LineForm::Objects);
  static const std::string compact = zandolo::bench::generate_track(line_count, LineForm::Compact);
  return form == LineForm::Objects ? objects : compact;
}

/// simdjson reads past the end of its input, so its copy is padded once, outside the timing.
const simdjson::padded_string& padded_bytes(LineForm form) {
  static const simdjson::padded_string objects(track_bytes(LineForm::Objects));
  static const simdjson::padded_string compact(track_bytes(LineForm::Compact));
  return form == LineForm::Objects ? objects : compact;
}

/// Resident kiB from /proc/self/status: "VmRSS" now or "VmHWM", the peak since the last reset.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr double mib = 1024.0 * 1024.0;

/// What the track holds; room reserved past it is never written, so never resident.
std::size_t track_bytes_held(const zandolo::format_core::Track& track) {
  return track.solid_lines.size() * sizeof(zandolo::format_core::SolidLine) +
         track.scenery_lines.size() * sizeof(zandolo::format_core::SceneryLine) +
         track.riders.size() * sizeof(zandolo::format_core::Rider) +
         track.layers.size() * sizeof(zandolo::format_core::Layer) +
         track.layer_folders.size() * sizeof(zandolo::format_core::LayerFolder);
}

void json_read(benchmark::State& state, LineForm form) {
  const std::string& text = track_bytes(form);
  const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
  long peak_kib = 0;
  std::size_t heap_peak_bytes = 0;
  std::size_t track_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const long before = status_kib("VmRSS");
    const std::size_t heap_before = heap_live;
    heap_peak = heap_live;
    state.ResumeTiming();
    auto track = zandolo::format_json::reader::read(bytes);
    state.PauseTiming();
    if (!track) {
      state.SkipWithError(debug_form(track.error()).c_str());
      break;
    }
    peak_kib = std::max(peak_kib, status_kib("VmHWM") - before);
    heap_peak_bytes = std::max(heap_peak_bytes, heap_peak - heap_before);
    track_size = track_bytes_held(*track);
    { auto drop = std::move(track); }  // the release is not part of the read
    state.ResumeTiming();
  }
  state.counters["file_MiB"] = static_cast<double>(text.size()) / mib;
  state.counters["track_MiB"] = static_cast<double>(track_size) / mib;
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["heap_peak_MiB"] = static_cast<double>(heap_peak_bytes) / mib;
  state.counters["budget_MiB"] = static_cast<double>(text.size() + track_size) / mib + 16.0;
}

void simdjson_dom_parse(benchmark::State& state, LineForm form) {
  const simdjson::padded_string& text = padded_bytes(form);
  for (auto _ : state) {
    simdjson::dom::parser parser;  // fresh, as the reader's memory is fresh on every call
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the track");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
}

void simdjson_dom_parse_reused(benchmark::State& state, LineForm form) {
  const simdjson::padded_string& text = padded_bytes(form);
  static simdjson::dom::parser parser;  // keeps its buffers between parses and repetitions
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the track");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
}

/// The track written to a file once, for the cases that read it from disk.
const std::string& track_file(LineForm form) {
  static const auto write = [](LineForm f, const char* name) {
    const std::string path = std::string(P_tmpdir) + "/" + name;
    std::ofstream(path, std::ios::binary) << track_bytes(f);
    return path;
  };
  static const std::string objects = write(LineForm::Objects, "json_read_bench_objects.json");
  static const std::string compact = write(LineForm::Compact, "json_read_bench_compact.json");
  return form == LineForm::Objects ? objects : compact;
}

/// The whole file into `data` with read(2), as a program that opens a track does.
void read_file(const std::string& path, char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t done = 0;
  while (fd >= 0 && done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (fd >= 0) ::close(fd);
}

/// The studio's and the tool's own load of the file, which reads the lines as the bytes come.
void file_and_json_read(benchmark::State& state, LineForm form) {
  const std::string& path = track_file(form);
  long peak_kib = 0;
  std::size_t track_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const long before = status_kib("VmRSS");
    state.ResumeTiming();
    auto loaded = zandolo::track_io::load_track_file(path);
    state.PauseTiming();
    if (!loaded) {
      state.SkipWithError(zandolo::track_io::load_failure_line(loaded.error()).c_str());
      break;
    }
    peak_kib = std::max(peak_kib, status_kib("VmHWM") - before);
    track_size = track_bytes_held(loaded->track);
    { auto drop = std::move(loaded); }  // the release is not part of the read
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["budget_MiB"] =
      static_cast<double>(track_bytes(form).size() + track_size) / mib + 16.0;
}

void file_and_simdjson_dom_parse(benchmark::State& state, LineForm form) {
  const std::string& path = track_file(form);
  const std::size_t size = track_bytes(form).size();
  for (auto _ : state) {
    simdjson::padded_string text(size);
    read_file(path, text.data(), size);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the track");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// Each case reports "_min" beside mean and median: the figure to compare on a noisy machine.
// Wall time, since the reader works on every core.
#define JSON_BENCH(function, name, form)  \
  BENCHMARK_CAPTURE(function, name, form) \
      ->Unit(benchmark::kMillisecond)     \
      ->UseRealTime()                     \
      ->ComputeStatistics("min", minimum)

JSON_BENCH(json_read, objects, LineForm::Objects);
JSON_BENCH(simdjson_dom_parse, objects, LineForm::Objects);
JSON_BENCH(simdjson_dom_parse_reused, objects, LineForm::Objects);
JSON_BENCH(file_and_json_read, objects, LineForm::Objects);
JSON_BENCH(file_and_simdjson_dom_parse, objects, LineForm::Objects);
JSON_BENCH(json_read, compact, LineForm::Compact);
JSON_BENCH(simdjson_dom_parse, compact, LineForm::Compact);
JSON_BENCH(simdjson_dom_parse_reused, compact, LineForm::Compact);
JSON_BENCH(file_and_json_read, compact, LineForm::Compact);
JSON_BENCH(file_and_simdjson_dom_parse, compact, LineForm::Compact);

}  // namespace

BENCHMARK_MAIN();
