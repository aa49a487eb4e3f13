#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <random>
#include <vector>

#include "canvas_widget.hpp"
#include "gl_canvas_view.hpp"
#include "pixel_image.hpp"
#include "render_choice.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/canvas/testing/tracks.hpp"

using namespace zandolo::studio;
namespace canvas = zandolo::canvas;
using zandolo::format_core::SceneryLine;
using zandolo::format_core::SolidLine;
using zandolo::format_core::Track;
using zandolo::format_core::TrackBuilder;

namespace {

using zandolo::canvas::test_tracks::scattered_track;
using zandolo::canvas::test_tracks::solid;

// Pixels differing by more than `tolerance` in some channel.
int differing_pixels(const QImage& a, const QImage& b, int tolerance) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size()) return -1;
  int count = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++count;
    }
  }
  return count;
}

// The CPU renderer's picture, as the window tests compare pictures.
QImage cpu_picture(const canvas::LineIndex& index, const canvas::View& view) {
  return borrowed_image(canvas::render_frame(index, view)).copy();
}

bool wait_until(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

TEST(CanvasWidget, BigFramesFinishOffTheUiThread) {
  const Track track = scattered_track(120000);
  CanvasWidget widget(CanvasWidget::Renderer::Cpu, nullptr);
  widget.resize(400, 300);
  widget.show();
  widget.set_track(&track);
  widget.set_camera({0, 0}, -2.0);  // the whole track: far more lines than a UI frame paints
  ASSERT_TRUE(wait_until([&] { return widget.frame_is_current(); }));
  EXPECT_EQ(differing_pixels(widget.grab().toImage(),
                             cpu_picture(canvas::LineIndex(track), {{0, 0}, -2.0, 400, 300}), 0),
            0);
}

// A frame is judged by its work, not by its line count: a few thousand lines at one point, each
// a disc 128 px across, go to the workers; as many short strokes paint at once.
TEST(CanvasWidget, CostlyFramesGoOffTheUiThreadWhateverTheirLineCount) {
  TrackBuilder discs;
  for (int i = 0; i < 3000; ++i) discs.solid_lines.push_back(solid(0, 0, 0, 0, i % 2));
  const Track heavy = std::move(discs).build();
  const Track light = scattered_track(3000);
  CanvasWidget widget(CanvasWidget::Renderer::Cpu, nullptr);
  widget.resize(400, 300);
  widget.show();
  ASSERT_TRUE(wait_until([&] { return widget.isVisible(); }));

  widget.set_track(&heavy);
  widget.set_camera({0, 0}, 7.0);
  widget.repaint();  // the UI thread's own paint: it only stands in
  EXPECT_FALSE(widget.frame_is_current());
  ASSERT_TRUE(wait_until([&] { return widget.frame_is_current(); }));
  EXPECT_EQ(differing_pixels(widget.grab().toImage(),
                             cpu_picture(canvas::LineIndex(heavy), {{0, 0}, 7.0, 400, 300}), 0),
            0);

  widget.set_track(&light);
  widget.set_camera({0, 0}, -2.0);
  widget.repaint();
  EXPECT_TRUE(widget.frame_is_current());
}

TEST(CanvasWidget, MouseDragsAndWheelZooms) {
  CanvasWidget widget(CanvasWidget::Renderer::Cpu, nullptr);
  widget.resize(200, 100);
  widget.show();
  const auto send_mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button,
                              Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  };
  send_mouse(QEvent::MouseMove, {100, 50}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(widget.cursor().shape(), Qt::OpenHandCursor);
  send_mouse(QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(widget.cursor().shape(), Qt::ClosedHandCursor);
  send_mouse(QEvent::MouseMove, {110, 46}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(widget.state().position, (canvas::Point{-10, 4}));
  send_mouse(QEvent::MouseButtonRelease, {110, 46}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(widget.cursor().shape(), Qt::OpenHandCursor);
  // Half a notch from a high-resolution wheel about the centre.
  QWheelEvent wheel({100, 50}, widget.mapToGlobal(QPointF(100, 50)), {}, {0, 60}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &wheel);
  EXPECT_DOUBLE_EQ(widget.state().zoom, 0.5);
  EXPECT_EQ(widget.state().position, (canvas::Point{-10, 4}));
}

// Near the origin, and ten million units out at a zoom where one unit is 64 pixels: there the
// GPU only sees floats relative to the chunk, and the camera split into two floats.
TEST(CanvasGlRenderer, MatchesTheCpuPicture) {
  // The last case is zoomed far out with hairlines: strokes of 1/32 px drawn one pixel wide.
  struct Case {
    double origin;
    double zoom;
    bool hairlines = false;
  };
  for (const Case c : {Case{0.0, 1.0}, Case{1e7 + 0.375, 6.0}, Case{0.0, -5.0, true}}) {
    SCOPED_TRACE(testing::Message() << c.origin << " at zoom " << c.zoom);
    const double unit = std::exp2(-c.zoom) * 8;  // the same picture at either scale
    TrackBuilder builder;
    for (int i = 0; i < 12; ++i) {
      builder.solid_lines.push_back(solid(c.origin + (-80 + 13 * i) * unit, -40 * unit,
                                          c.origin + (-60 + 11 * i) * unit, 35 * unit, i % 2));
    }
    builder.scenery_lines.push_back(
        {1.0, c.origin - 90 * unit, 0, c.origin + 90 * unit, 10 * unit});
    builder.scenery_lines.push_back(
        {1.0, c.origin - 50 * unit, -30 * unit, c.origin + 60 * unit, -25 * unit});
    const Track track = std::move(builder).build();
    CanvasWidget widget(CanvasWidget::Renderer::Gl, nullptr);
    widget.resize(240, 160);
    widget.show();
    widget.set_track(&track);
    widget.set_camera({c.origin, 0}, c.zoom);
    widget.set_hairlines(c.hairlines);
    ASSERT_TRUE(wait_until([&] { return widget.gl_view()->isValid(); }));
    if (!widget.gl_view()->using_gpu()) GTEST_SKIP() << "no OpenGL 3.3 here";
    const QImage gpu = widget.gl_view()->grabFramebuffer();
    canvas::View view{{c.origin, 0}, c.zoom, 240, 160};
    view.hairlines = c.hairlines;
    const QImage cpu = cpu_picture(canvas::LineIndex(track), view);
    ASSERT_EQ(gpu.size(), cpu.size());
    // Antialiasing differs at the edges of strokes; the bodies and the background must agree.
    const int off = differing_pixels(gpu, cpu, 80);
    EXPECT_LT(off, gpu.width() * gpu.height() / 100) << off << " pixels differ";
    if (c.hairlines) {  // not two white pictures: the strokes show at full colour on the GPU too

      QImage white(gpu.size(), QImage::Format_RGB32);
      white.fill(Qt::white);
      EXPECT_GT(differing_pixels(gpu, white, 128), 500);
    }
    EXPECT_GE(widget.gl_view()->last_upload_ms(), 0.0);
  }
}

TEST(CanvasRendererChoice, SoftwareRasterisersGetTheCpuPainter) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Google SwiftShader", true},
      {"", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_software_renderer(QString::fromUtf8(c.renderer)), c.software) << c.renderer;
  }
}

// An edit reaches the GPU as a patch of the lines it hid and a buffer of the lines it changed;
// the picture is the CPU's picture of the edited lines all the same.
TEST(CanvasGpu, EditsPatchTheUploadedLines) {
  TrackBuilder builder;
  for (int i = 0; i < 12; ++i)
    builder.solid_lines.push_back(solid(-80 + 13 * i, -40, -60 + 11 * i, 35, i % 2));
  builder.scenery_lines.push_back({1.0, -90, 0, 90, 10});
  const Track track = std::move(builder).build();
  const auto before = std::make_shared<const canvas::LineIndex>(track);
  GlCanvasView view;
  view.resize(240, 160);
  const canvas::View camera{{0, 0}, 0.0, 240, 160};
  view.set_view(camera);
  view.set_lines(before);
  view.show();
  ASSERT_TRUE(wait_until([&] { return view.isValid(); }));
  if (!view.using_gpu()) GTEST_SKIP() << "no OpenGL 3.3 here";
  (void)view.grabFramebuffer();  // the first upload
  const double first_upload = view.last_upload_ms();
  // Three lines gone, one moved across the picture, one new scenery line under the solid ones.
  std::vector<canvas::LineChange> changes{
      {false, 2, std::nullopt},
      {false, 5, std::nullopt},
      {true, 0, std::nullopt},
      {false, 7, canvas::IndexedLine{-100, 60, 100, -60, canvas::LineKind::Standard, 7}},
      {true, 1, canvas::IndexedLine{-100, -20, 100, -20, canvas::LineKind::Scenery, 1}}};
  const auto after = std::make_shared<const canvas::LineIndex>(before->edited(changes));
  view.set_lines(after);
  const QImage gpu = view.grabFramebuffer();
  EXPECT_EQ(view.last_upload_ms(), first_upload);  // patched, not uploaded again
  const QImage cpu = cpu_picture(*after, camera);
  ASSERT_EQ(gpu.size(), cpu.size());
  const int off = differing_pixels(gpu, cpu, 80);
  EXPECT_LT(off, gpu.width() * gpu.height() / 100) << off << " pixels differ";
  EXPECT_GT(differing_pixels(cpu, cpu_picture(*before, camera), 80), 200);
}
