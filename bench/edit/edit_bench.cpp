// Editing a generated 1,000,000-line track through the Application, as the tools do: one line
// drawn or erased, a selection of 1,000 lines moved, undo and redo, 100,000 lines erased and
// deleted and that undone, the hit test of a click, and what 1,000 single-line edits cost in
// memory; the overview patched after an edit and the inspector's line facts. The baseline is
// what an edit would cost if it copied the track and indexed its lines again: the track's
// snapshot and a fresh grid.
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
#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/studio/application.hpp"
#include "zandolo/studio/overview.hpp"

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

// The overview after an edit: only the pixels around the touched lines are painted again, from
// the line index, against the whole overview painted anew. The overview is the inspector's
// 240 x 150 thumbnail of the whole track.
constexpr int overview_width = 240, overview_height = 150;

struct OverviewPicture {
  std::shared_ptr<const canvas::LineIndex> lines;
  canvas::View view;
  canvas::PixelBuffer picture;
  explicit OverviewPicture(std::shared_ptr<const canvas::LineIndex> of)
      : lines(std::move(of)),
        view(overview::fitted_view(*lines, overview_width, overview_height)),
        picture(overview::render(*lines, view)) {}
};

// Patches the picture of the lines before `edit` up to the lines after it, timing only the patch.
template <class Edit>
void patch_after(benchmark::State& state, Edit&& edit) {
  Studio& s = studio();
  OverviewPicture shown(s.app.line_index());
  for (auto _ : state) {
    state.PauseTiming();
    edit(s.app);
    const auto now = s.app.line_index();
    state.ResumeTiming();
    overview::patch(shown.picture, shown.view, *shown.lines, *now);
    shown.lines = now;
  }
  while (s.app.undo()) {
  }
  s.settle();
}

void BM_OverviewRepaintWhole(benchmark::State& state) {
  Studio& s = studio();
  const OverviewPicture shown(s.app.line_index());
  for (auto _ : state) benchmark::DoNotOptimize(overview::render(*shown.lines, shown.view));
}
BENCHMARK(BM_OverviewRepaintWhole)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OverviewPatchDrawLine(benchmark::State& state) {
  double y = 0;
  patch_after(state, [&](Application& app) {
    app.add_line(canvas::LineKind::Standard, {1000, y}, {1010, y + 1});
    y += 397;
  });
}
BENCHMARK(BM_OverviewPatchDrawLine)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_OverviewPatchEraseLine(benchmark::State& state) {
  std::uint32_t next = 0;
  patch_after(state, [&](Application& app) {
    const LineId id{LineSet::Solid, next};
    next += 3989;
    app.erase_lines(std::span(&id, 1));
  });
}
BENCHMARK(BM_OverviewPatchEraseLine)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_OverviewPatchMove1000Lines(benchmark::State& state) {
  studio().app.select(solid_ids(400'000, 1000), SelectMode::Replace);
  patch_after(state, [&](Application& app) { app.move_selection(0.5, -0.25); });
  studio().app.clear_selection();
}
BENCHMARK(BM_OverviewPatchMove1000Lines)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_OverviewPatchUndoRedo(benchmark::State& state) {
  studio().app.add_line(canvas::LineKind::Scenery, {5000, 40'000}, {5300, 40'100});
  bool undo = true;
  patch_after(state, [&](Application& app) {
    if (undo) {
      app.undo();
    } else {
      app.redo();
    }
    undo = !undo;
  });
}
BENCHMARK(BM_OverviewPatchUndoRedo)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The inspector's line facts after an edit: the counts the edits keep (the UI thread), and the
// bounds walked from the shared lines once lines were taken away (a worker), against what the
// inspector used to do on the UI thread: copy the document and sum it up.
void BM_InspectorFactsFromCopy(benchmark::State& state) {
  Studio& s = studio();
  for (auto _ : state) benchmark::DoNotOptimize(canvas::summarize(s.app.snapshot()));
}
BENCHMARK(BM_InspectorFactsFromCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InspectorCounts(benchmark::State& state) {
  Studio& s = studio();
  for (auto _ : state) benchmark::DoNotOptimize(s.app.edits().line_counts());
}
BENCHMARK(BM_InspectorCounts)->Unit(benchmark::kMicrosecond);

void BM_InspectorBoundsOnAWorker(benchmark::State& state) {
  Studio& s = studio();
  const LineId id{LineSet::Solid, 1234};
  s.app.erase_lines(std::span(&id, 1));
  const auto lines = s.app.line_index();
  for (auto _ : state) benchmark::DoNotOptimize(lines->bounds());
  s.app.undo();
}
BENCHMARK(BM_InspectorBoundsOnAWorker)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
