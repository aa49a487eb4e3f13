// Editing a generated 1,000,000-line track through the Application, as the tools do: one line
// drawn or erased, a selection of 1,000 lines moved, undo and redo, 100,000 lines erased and
// deleted and that undone, the hit test of a click, and what 1,000 single-line edits cost in
// memory. The baseline is what an edit would cost if it copied the track and indexed its lines
// again: the track's snapshot and a fresh grid.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/testing/tracks.hpp"
#include "zandolo/studio/application.hpp"

namespace {

using namespace zandolo::studio;
namespace canvas = zandolo::canvas;
using zandolo::format_core::Track;

constexpr int rows = 100, lines_per_row = 10'000;

// The landscape every canvas benchmark draws, with one rider.
Track make_track() {
  zandolo::format_core::TrackBuilder builder = canvas::test_tracks::landscape(rows, lines_per_row);
  builder.riders.push_back({});
  return std::move(builder).build();
}

// An Application holding the track with its grid built, as after a load and the grid's worker.
struct Studio {
  std::ostringstream out;
  Application app{out};
  Studio() {
    const Task task = app.handle_message(message::OpenTrackFile{"big.trk"});
    app.handle_message(message::ParseTrackFile{task.request, "big.trk", make_track(), 0.0});
    settle();
  }
  // Runs the grid's worker job here, as the shell would on a worker.
  void settle() {
    while (auto job = app.take_index_job())
      app.index_rebuilt(job->request,
                        std::make_shared<const canvas::LineIndex>(job->source->rebuilt()));
  }
};

Studio& studio() {
  static Studio s;
  return s;
}

std::vector<LineId> solid_ids(std::uint32_t first, std::uint32_t count, std::uint32_t every = 1) {
  std::vector<LineId> ids;
  for (std::uint32_t k = 0; k < count; ++k) ids.push_back({LineSet::Solid, first + k * every});
  return ids;
}

void BM_Baseline_CopyAndIndex(benchmark::State& state) {
  Studio& s = studio();
  for (auto _ : state) {
    const Track copy = s.app.snapshot();
    benchmark::DoNotOptimize(canvas::LineIndex(copy));
  }
}
BENCHMARK(BM_Baseline_CopyAndIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawLine(benchmark::State& state) {
  Studio& s = studio();
  double y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.app.add_line(canvas::LineKind::Standard, {0, y}, {10, y + 1}));
    y += 3;
  }
  while (s.app.edits().undo_label() == "Draw line") s.app.undo();
  s.settle();
}
BENCHMARK(BM_DrawLine)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_EraseLine(benchmark::State& state) {
  Studio& s = studio();
  std::uint32_t next = 0;
  for (auto _ : state) {
    const LineId id{LineSet::Solid, next};
    next += 797;
    benchmark::DoNotOptimize(s.app.erase_lines(std::span(&id, 1)));
  }
  while (s.app.undo()) {
  }
  s.settle();
}
BENCHMARK(BM_EraseLine)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// A drag of 1,000 selected lines, one mouse move per iteration: one step for the whole drag.
void BM_Move1000Lines(benchmark::State& state) {
  Studio& s = studio();
  const auto ids = solid_ids(400'000, 1000);
  s.app.select(ids, SelectMode::Replace);
  s.app.begin_gesture();
  for (auto _ : state) benchmark::DoNotOptimize(s.app.move_selection(0.5, -0.25));
  s.app.end_gesture();
  s.app.undo();
  s.app.clear_selection();
  s.settle();
}
BENCHMARK(BM_Move1000Lines)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_UndoMove1000Lines(benchmark::State& state) {
  Studio& s = studio();
  s.app.select(solid_ids(400'000, 1000), SelectMode::Replace);
  s.app.move_selection(3, 4);
  for (auto _ : state) {
    s.app.undo();
    state.PauseTiming();
    s.app.redo();
    state.ResumeTiming();
  }
  s.app.undo();
  s.app.clear_selection();
}
BENCHMARK(BM_UndoMove1000Lines)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_RedoMove1000Lines(benchmark::State& state) {
  Studio& s = studio();
  s.app.select(solid_ids(400'000, 1000), SelectMode::Replace);
  s.app.move_selection(3, 4);
  for (auto _ : state) {
    state.PauseTiming();
    s.app.undo();
    state.ResumeTiming();
    s.app.redo();
  }
  s.app.undo();
  s.app.clear_selection();
}
BENCHMARK(BM_RedoMove1000Lines)->Unit(benchmark::kMicrosecond)->Iterations(200);

// 100,000 lines spread over the whole track, erased in one drag's step, then that undone.
void BM_Erase100kLines(benchmark::State& state) {
  Studio& s = studio();
  const auto ids = solid_ids(0, 100'000, 7);
  for (auto _ : state) {
    s.app.erase_lines(ids);
    state.PauseTiming();
    s.app.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Erase100kLines)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UndoErase100kLines(benchmark::State& state) {
  Studio& s = studio();
  const auto ids = solid_ids(0, 100'000, 7);
  for (auto _ : state) {
    state.PauseTiming();
    s.app.erase_lines(ids);
    state.ResumeTiming();
    s.app.undo();
  }
}
BENCHMARK(BM_UndoErase100kLines)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Delete100kSelected(benchmark::State& state) {
  Studio& s = studio();
  const auto ids = solid_ids(0, 100'000, 7);
  for (auto _ : state) {
    state.PauseTiming();
    s.app.select(ids, SelectMode::Replace);
    state.ResumeTiming();
    s.app.delete_selection();
    state.PauseTiming();
    s.app.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Delete100kSelected)->Unit(benchmark::kMillisecond)->Iterations(5);

// A click with the Select tool: the nearest line within a few pixels at the fitted view's scale.
void BM_HitTest(benchmark::State& state) {
  Studio& s = studio();
  std::mt19937 random(5);
  std::uniform_real_distribution<double> x(0, 120'000), y(0, 80'000);
  for (auto _ : state) benchmark::DoNotOptimize(s.app.edits().hit_test({x(random), y(random)}, 40));
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

// What the history and the index keep for 1,000 single-line edits (500 lines drawn, each then
// moved), beyond the lines themselves.
void BM_MemoryOf1000Edits(benchmark::State& state) {
  Studio& s = studio();
  for (auto _ : state) {
    // One edit first drops the undone steps earlier benchmarks left for redo.
    s.app.add_line(canvas::LineKind::Scenery, {0, -70}, {1, -70});
    malloc_trim(0);
    const struct mallinfo2 before = mallinfo2();
    for (int k = 0; k < 500; ++k) {
      const auto id = s.app.add_line(canvas::LineKind::Standard, {k * 1.0, -50}, {k + 0.5, -60});
      s.app.select(std::span(&*id, 1), SelectMode::Replace);
      s.app.move_selection(0.25, 0.25);
    }
    const struct mallinfo2 after = mallinfo2();
    const double used =
        double(after.uordblks + after.hblkhd) - double(before.uordblks + before.hblkhd);
    const double lines = 500.0 * sizeof(zandolo::format_core::SolidLine);
    state.counters["KiB_beyond_lines"] = (used - lines) / 1024.0;
    state.counters["steps"] = double(s.app.edits().history_size());
    state.PauseTiming();
    while (s.app.undo()) {
    }
    s.settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MemoryOf1000Edits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
