// What the studio does between choosing a 1,000,000-line JSON track and showing its first lines,
// part by part: reading the file, parsing it, indexing its lines for the canvas, and drawing the
// first frame (1200 × 800 at the first view). `whole` runs the four in a row, for the object
// form, the compact form and a .trk file of the same lines (the baseline). Run with
// --benchmark_repetitions=N and compare the minimums.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "track_generator.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/track_io/file_io.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/save.hpp"

namespace {

using zandolo::bench::LineForm;
namespace canvas = zandolo::canvas;
namespace track_io = zandolo::track_io;

constexpr std::size_t line_count = 1'000'000;
constexpr int frame_threads = 2;

enum class Source { Objects, Compact, Trk };

/// The three files, written once into a scratch folder that goes when the program ends.
class Files {
 public:
  Files() {
    folder_ = std::filesystem::temp_directory_path() /
              ("first-frame-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    write(objects(), zandolo::bench::generate_track(line_count, LineForm::Objects));
    write(compact(), zandolo::bench::generate_track(line_count, LineForm::Compact));
    const auto track = track_io::load_track_file(objects());
    if (!track || !track_io::save_track_file(trk(), track->track, track_io::TrackFormat::Trk)) {
      std::abort();
    }
  }
  ~Files() { std::filesystem::remove_all(folder_); }
  [[nodiscard]] std::string objects() const { return (folder_ / "objects.json").string(); }
  [[nodiscard]] std::string compact() const { return (folder_ / "compact.json").string(); }
  [[nodiscard]] std::string trk() const { return (folder_ / "same.trk").string(); }
  [[nodiscard]] std::string path(Source source) const {
    return source == Source::Objects ? objects() : source == Source::Compact ? compact() : trk();
  }

 private:
  static void write(const std::string& path, const std::string& bytes) {
    auto file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
  }
  std::filesystem::path folder_;
};

const Files& files() {
  static const Files made;
  return made;
}

/// The view a studio shows before anything moves it: (0, 0) at the centre, one pixel a unit.
const canvas::View first_view{{0.0, 0.0}, 0.0, 1200.0, 800.0};

track_io::SharedBytes read_bytes(Source source) {
  auto bytes = track_io::read_whole_file(files().path(source));
  if (!bytes) std::abort();
  return std::move(*bytes);
}

void read_file(benchmark::State& state, Source source) {
  for (auto _ : state) benchmark::DoNotOptimize(read_bytes(source));
}

void parse(benchmark::State& state, Source source) {
  const auto bytes = read_bytes(source);
  const std::string path = files().path(source);
  for (auto _ : state) {
    auto track = track_io::read_track(path, bytes->bytes());
    if (!track) {
      state.SkipWithError("the track did not parse");
      break;
    }
    state.PauseTiming();
    { auto drop = std::move(track); }  // the release is not part of the parse
    state.ResumeTiming();
  }
}

const zandolo::format_core::Track& parsed() {
  static const auto track = [] {
    auto loaded = track_io::load_track_file(files().objects());
    if (!loaded) std::abort();
    return std::move(loaded->track);
  }();
  return track;
}

void index_lines(benchmark::State& state) {
  for (auto _ : state) {
    canvas::LineIndex index(canvas::LineIndex::lines_of(parsed()));
    benchmark::DoNotOptimize(index);
    state.PauseTiming();
    { auto drop = std::move(index); }
    state.ResumeTiming();
  }
}

void first_frame(benchmark::State& state) {
  const canvas::LineIndex index(parsed());
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas::render_frame(index, first_view, frame_threads));
  }
}

void whole(benchmark::State& state, Source source) {
  const std::string path = files().path(source);
  for (auto _ : state) {
    auto loaded = track_io::load_track_file(path);
    if (!loaded) {
      state.SkipWithError("the track did not load");
      break;
    }
    const canvas::LineIndex index(canvas::LineIndex::lines_of(loaded->track));
    benchmark::DoNotOptimize(canvas::render_frame(index, first_view, frame_threads));
    state.PauseTiming();
    { auto drop = std::move(loaded); }
    state.ResumeTiming();
  }
}

double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

#define FIRST_FRAME_BENCH(...) \
  BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum)

FIRST_FRAME_BENCH(read_file, objects, Source::Objects);
FIRST_FRAME_BENCH(parse, objects, Source::Objects);
FIRST_FRAME_BENCH(parse, compact, Source::Compact);
FIRST_FRAME_BENCH(parse, trk, Source::Trk);
BENCHMARK(index_lines)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(first_frame)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
FIRST_FRAME_BENCH(whole, objects, Source::Objects);
FIRST_FRAME_BENCH(whole, compact, Source::Compact);
FIRST_FRAME_BENCH(whole, trk, Source::Trk);

}  // namespace

BENCHMARK_MAIN();
