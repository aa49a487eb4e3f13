#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <sstream>

#include "canvas_widget.hpp"
#include "main_window.hpp"
#include "window_fixtures.hpp"
#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo::studio;
namespace canvas = zandolo::canvas;
using namespace zandolo::studio::window_test;

namespace {

/// Pixels of the canvas that are not its background, once the frame for the view is painted.
int drawn_pixels(CanvasWidget& canvas) {
  wait_until([&] { return canvas.frame_is_current(); }, 3000);
  const QImage image = canvas.grab().toImage();
  const QRgb background = image.pixel(0, 0);
  int drawn = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != background;
  }
  return drawn;
}

QStringList status_labels(const MainWindow& window) {
  QStringList texts;
  for (const auto* label : window.statusBar()->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

}  // namespace

TEST(WindowView, ZoomShortcutsStepByTwoAboutTheCentre) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));  // window shortcuts need the active window
  QSignalSpy zooms(window.canvas(), &CanvasWidget::view_changed);

  struct Case {
    QKeySequence keys;
    double want;
    QString shown;
  };
  const Case cases[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), 1.0, u"Zoom 200%"_s},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), 2.0, u"Zoom 400%"_s},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), 1.0, u"Zoom 200%"_s},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), 0.0, u"Zoom 100%"_s},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), -1.0, u"Zoom 50%"_s},
      {QKeySequence(Qt::CTRL | Qt::Key_0), 0.0, u"Zoom 100%"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.toString().toStdString());
    const auto before = zooms.size();
    QTest::keySequence(&window, c.keys);
    ASSERT_EQ(zooms.size(), before + 1);
    EXPECT_DOUBLE_EQ(zooms.last().at(0).toDouble(), c.want);
    EXPECT_TRUE(status_labels(window).contains(c.shown))
        << status_labels(window).join(u'|').toStdString();
  }
}

TEST(WindowView, LoadAndNewLeaveTheViewAndFitShowsTheTrack) {
  QTemporaryDir dir;
  const QString far = write_file(dir, u"far.json"_s, far_line_json);
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QSignalSpy views(window.canvas(), &CanvasWidget::view_changed);

  window.open_file(far);
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  ASSERT_EQ(window.application().state().track.solid_lines.size(), 1u);
  EXPECT_EQ(views.size(), 0);                    // the camera stays where it was
  EXPECT_EQ(drawn_pixels(*window.canvas()), 0);  // the line is far off-screen

  QTest::keyClick(&window, Qt::Key_Home);
  ASSERT_EQ(views.size(), 1);
  EXPECT_GT(drawn_pixels(*window.canvas()), 100);

  window.dispatch(message::MenuBar{{menu_bar::Action::New}});
  EXPECT_EQ(views.size(), 1);
  EXPECT_EQ(drawn_pixels(*window.canvas()), 0);
}

TEST(WindowView, FitToTrackShowsEveryLine) {
  QTemporaryDir dir;
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto& [name, json] :
       {std::pair{u"hill.json"_s, hill_json}, {u"far.json"_s, far_line_json}}) {
    SCOPED_TRACE(name.toStdString());
    window.open_file(write_file(dir, name, json));
    ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
    const auto& track = window.application().state().track;
    const std::size_t lines = track.solid_lines.size() + track.scenery_lines.size();
    ASSERT_GT(lines, 0u);

    window.canvas()->fit_to_track();  // the Home key's slot
    ASSERT_TRUE(wait_until([&] { return window.canvas()->frame_is_current(); }));
    const CanvasWidget& canvas = *window.canvas();
    const canvas::View view{canvas.state().position, canvas.state().zoom, double(canvas.width()),
                            double(canvas.height())};
    const canvas::DrawList frame = canvas::draw_list(canvas::LineIndex(track), view);
    ASSERT_EQ(frame.items.size(), lines);
    for (const canvas::DrawItem& item : frame.items) {
      for (const canvas::Point& end : {item.segment.a, item.segment.b}) {
        EXPECT_GE(end.x, 0.0);
        EXPECT_LT(end.x, view.width);
        EXPECT_GE(end.y, 0.0);
        EXPECT_LT(end.y, view.height);
      }
    }
  }
}
