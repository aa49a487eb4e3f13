// The canvas against the plain algorithm (map every line, stroke each one with an end inside,
// one QPainter::drawLine each) on a generated 1,000,000-line track and a 1200 × 800 canvas, at
// strokes of 1 and 4 px: the whole track (and fitted with hairlines), a view holding about 1 %
// of the lines, and a 10 px pan from there. With a display (xvfb-run) it also times the GPU
// upload against the load. The studio's frames on the hostile tracks (a fitted view, then one
// wheel step in) must each follow within 100 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gl_canvas_view.hpp"
#include "hostile_tracks.hpp"
#include "pixel_image.hpp"
#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/canvas/testing/tracks.hpp"
#include "zandolo/format_trk/testing/trk_writer.hpp"
#include "zandolo/studio/api.hpp"

namespace {

using namespace zandolo::studio;
namespace canvas = zandolo::canvas;
using zandolo::format_core::Track;

constexpr double canvas_width = 1200, canvas_height = 800;
constexpr int rows = 100, lines_per_row = 10'000;

// A landscape of about 120,000 × 80,000 units.
const Track& track() {
  static const Track track = canvas::test_tracks::landscape(rows, lines_per_row).build();
  return track;
}

// The same track as a .trk file, for timing the load.
const std::vector<std::byte>& track_file() {
  static const std::vector<std::byte> bytes = [] {
    using zandolo::format_trk::testing::Endpoints;
    zandolo::format_trk::testing::TrkWriter writer;
    writer.header("REDMULTIPLIER;SCENERYWIDTH")
        .line_count(
            static_cast<std::uint32_t>(track().scenery_lines.size() + track().solid_lines.size()));
    for (const auto& l : track().scenery_lines)
      writer.scenery(Endpoints{l.x1, l.y1, l.x2, l.y2}, 10);
    std::int32_t id = 0;
    for (const auto& l : track().solid_lines) {
      const bool acceleration = l.multiplier != 0.0;
      writer.solid(acceleration ? 0x02 : 0x01, id++, Endpoints{l.x1, l.y1, l.x2, l.y2},
                   {.multiplier = acceleration ? std::optional<std::uint8_t>(2) : std::nullopt});
    }
    return std::move(writer).bytes();
  }();
  return bytes;
}

const canvas::LineIndex& line_index() {
  static const canvas::LineIndex index(track());
  return index;
}

canvas::View whole_track(double line_width) {
  const canvas::Camera camera = canvas::fit(line_index(), canvas_width, canvas_height);
  return {camera.position, camera.zoom, canvas_width, canvas_height, line_width};
}

// A tenth of the width and height of the whole view: about 1 % of the lines.
canvas::View zoomed_in(double line_width) {
  canvas::View view = whole_track(line_width);
  view.zoom += std::log2(10.0);
  return view;
}

canvas::View panned(canvas::View view, double pixels) {
  view.position.x -= pixels * std::exp2(-view.zoom);
  return view;
}

// The plain algorithm: single precision, every line mapped, an end inside or nothing.
QImage baseline_frame(const Track& track, const canvas::View& view) {
  QImage image(int(view.width), int(view.height), QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(image.rect(), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const float scale = std::exp2(float(view.zoom));
  const float px = float(view.position.x), py = float(view.position.y);
  const float cx = float(view.width) * 0.5f, cy = float(view.height) * 0.5f;
  const float w = float(view.width), h = float(view.height);
  const auto map = [&](double x, double y) {
    return QPointF((float(x) - px) * scale + cx, (float(y) - py) * scale + cy);
  };
  const auto inside = [&](QPointF p) { return p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() < h; };
  QColor current;
  const auto stroke = [&](double x1, double y1, double x2, double y2, const QColor& colour) {
    const QPointF a = map(x1, y1), b = map(x2, y2);
    if (!inside(a) && !inside(b)) return;
    if (colour != current) {
      painter.setPen(QPen(colour, view.line_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      current = colour;
    }
    painter.drawLine(a, b);
  };
  for (const auto& l : track.scenery_lines) stroke(l.x1, l.y1, l.x2, l.y2, Qt::green);
  for (const auto& l : track.solid_lines)
    stroke(l.x1, l.y1, l.x2, l.y2, l.multiplier == 0.0 ? Qt::blue : Qt::red);
  return image;
}

void baseline_zoomed_out(benchmark::State& state) {
  const canvas::View view = whole_track(double(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(baseline_frame(track(), view));
}

void baseline_zoomed_in(benchmark::State& state) {
  const canvas::View view = zoomed_in(double(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(baseline_frame(track(), view));
}

// The plain algorithm has nothing to reuse: a pan is a whole frame.
void baseline_pan(benchmark::State& state) {
  const canvas::View view = zoomed_in(double(state.range(0)));
  double shift = 10;
  for (auto _ : state) {
    benchmark::DoNotOptimize(baseline_frame(track(), panned(view, shift)));
    shift = -shift;
  }
}

// The complete zoomed-out picture, banded over two threads as the widget's workers paint it.
void canvas_zoomed_out(benchmark::State& state) {
  const canvas::View view = whole_track(double(state.range(0)));
  const int threads = int(state.range(1));
  line_index();
  for (auto _ : state) benchmark::DoNotOptimize(canvas::render_frame(line_index(), view, threads));
}

// The fitted picture with View ▸ Hairlines: strokes about a hundredth of a pixel wide drawn one
// pixel wide at full colour, against baseline_zoomed_out/1 (one-pixel pens).
void canvas_zoomed_out_hairlines(benchmark::State& state) {
  canvas::View view = whole_track(0.0);
  view.hairlines = true;
  const int threads = int(state.range(0));
  line_index();
  for (auto _ : state) benchmark::DoNotOptimize(canvas::render_frame(line_index(), view, threads));
}

// What the UI thread does meanwhile: ask the grid how much is near, and paint the last
// picture scaled in its place.
void canvas_zoomed_out_ui_thread(benchmark::State& state) {
  const canvas::View view = whole_track(1.0);
  const canvas::PixelBuffer last_pixels = canvas::render_frame(line_index(), zoomed_in(1.0), 2);
  const QImage last = borrowed_image(last_pixels);
  QImage screen(last.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        line_index().estimate(canvas::track_box(view, canvas::whole_canvas(view))));
    QPainter painter(&screen);
    painter.fillRect(screen.rect(), Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(canvas_width * 0.45, canvas_height * 0.45);
    painter.scale(0.1, 0.1);
    painter.drawImage(0, 0, last);
  }
}

void canvas_zoomed_in(benchmark::State& state) {
  const canvas::View view = zoomed_in(double(state.range(0)));
  const int threads = int(state.range(1));
  line_index();
  // The widget paints a zoomed-in frame over its last picture.
  canvas::PixelBuffer picture;
  for (auto _ : state) {
    picture = canvas::render_frame(line_index(), view, threads, nullptr, std::move(picture));
    benchmark::DoNotOptimize(picture.data());
  }
  state.counters["lines"] = double(canvas::draw_list(line_index(), view).items.size());
}

// The culling alone: what the grid costs before any stroke.
void canvas_cull_zoomed_in(benchmark::State& state) {
  const canvas::View view = zoomed_in(1.0);
  std::vector<std::uint32_t> scratch;
  for (auto _ : state) {
    std::size_t visible = 0;
    canvas::for_each_visible(line_index(), view, canvas::whole_canvas(view), scratch,
                             [&](const canvas::Segment&, canvas::LineKind) { ++visible; });
    benchmark::DoNotOptimize(visible);
  }
}

// Each step pans 10 px, alternately left and right, over the picture of the step before.
void canvas_pan(benchmark::State& state) {
  const canvas::View view = zoomed_in(double(state.range(0)));
  canvas::PixelBuffer picture = canvas::render_frame(line_index(), view, 1);
  canvas::View from = view;
  double shift = 10;
  for (auto _ : state) {
    const canvas::View to = panned(from, shift);
    if (!canvas::scroll_frame(picture, from, to, line_index())) state.SkipWithError("not a pan");
    benchmark::DoNotOptimize(picture.data());
    from = to;
    shift = -shift;
  }
}

// The studio's frame on a hostile track, as its workers paint it (two threads): after Fit, and
// after one wheel notch in about a point off the centre. Shape, lines, wheel notches.
void studio_frame_hostile(benchmark::State& state) {
  using zandolo::bench::hostile::Shape;
  const auto shape = Shape(state.range(0));
  const canvas::LineIndex index(zandolo::bench::hostile::track(shape, std::size_t(state.range(1))));
  state.SetLabel(zandolo::bench::hostile::name(shape));
  const canvas::Camera camera = canvas::fit(index, canvas_width, canvas_height);
  canvas::CanvasState camera_state{camera.position, {}, camera.zoom, false};
  canvas::zoom_about(camera_state, double(state.range(2)),
                     {canvas_width * 0.4, canvas_height * 0.6}, canvas_width, canvas_height);
  const canvas::View view{camera_state.position, camera_state.zoom, canvas_width, canvas_height};
  for (auto _ : state) benchmark::DoNotOptimize(canvas::render_frame(index, view, 2));
}

void load(benchmark::State& state) {
  if (!read_track("bench.trk", track_file())) {
    state.SkipWithError("the .trk reader refused the generated file");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(read_track("bench.trk", track_file()));
}

// Taking the lines out of the track (on the UI thread) and building the grid (on a worker).
void index_lines(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(canvas::LineIndex::lines_of(track()));
}
void index_grid(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto lines = canvas::LineIndex::lines_of(track());
    state.ResumeTiming();
    benchmark::DoNotOptimize(canvas::LineIndex(std::move(lines)));
  }
}

// The GPU upload after a load: packing the chunks and handing the buffer to the driver.
void gpu_upload(benchmark::State& state) {
  if (!QGuiApplication::instance()) {
    state.SkipWithError("no display");
    return;
  }
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  QOpenGLContext context;
  context.setFormat(format);
  QOffscreenSurface surface;
  surface.setFormat(format);
  surface.create();
  if (!context.create() || !context.makeCurrent(&surface)) {
    state.SkipWithError("no OpenGL");
    return;
  }
  state.SetLabel(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
  line_index();
  for (auto _ : state) {
    const GpuLines packed = pack_lines(line_index());
    QOpenGLBuffer buffer(QOpenGLBuffer::VertexBuffer);
    buffer.create();
    buffer.bind();
    buffer.allocate(packed.instances.data(), int(packed.instances.size() * sizeof(GpuInstance)));
    context.functions()->glFinish();
    buffer.destroy();
  }
  context.doneCurrent();
}

}  // namespace

// Shared machines are noisy: the minimum over repetitions is the figure to compare.
double minimum(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

BENCHMARK(baseline_zoomed_out)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", minimum);
BENCHMARK(canvas_zoomed_out)
    ->Args({1, 2})
    ->Args({4, 2})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK(canvas_zoomed_out_hairlines)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK(canvas_zoomed_out_ui_thread)->Unit(benchmark::kMillisecond);
BENCHMARK(baseline_zoomed_in)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(canvas_zoomed_in)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({1, 2})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(canvas_cull_zoomed_in)->Unit(benchmark::kMillisecond);
BENCHMARK(baseline_pan)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(canvas_pan)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(studio_frame_hostile)
    ->Args({0, 100'000, 0})
    ->Args({0, 100'000, 1})
    ->Args({1, 1'000'000, 0})
    ->Args({2, 1'000'000, 0})
    ->Args({2, 1'000'000, 1})
    ->Args({3, 1'000'000, 0})
    ->Args({3, 1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", minimum);
BENCHMARK(load)->Unit(benchmark::kMillisecond);
BENCHMARK(index_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(index_grid)->Unit(benchmark::kMillisecond);
BENCHMARK(gpu_upload)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // `canvas_bench --write-track PATH` writes the generated track for the studio or the tool.
  if (argc == 3 && std::strcmp(argv[1], "--write-track") == 0) {
    std::FILE* file = std::fopen(argv[2], "wb");
    if (!file) return 1;
    const bool written =
        std::fwrite(track_file().data(), 1, track_file().size(), file) == track_file().size();
    return std::fclose(file) == 0 && written ? 0 : 1;
  }
  // The GPU figure needs a display; everything else paints on plain images.
  std::unique_ptr<QGuiApplication> app;
  if (std::getenv("DISPLAY")) app = std::make_unique<QGuiApplication>(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
