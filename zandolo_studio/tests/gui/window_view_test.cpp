#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenuBar>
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

/// The canvas's own picture, without the widgets over it.
QImage picture_of(CanvasWidget& canvas) {
  QImage image(canvas.size(), QImage::Format_RGB32);
  canvas.render(&image, {}, {}, QWidget::DrawWindowBackground);
  return image;
}

/// Pixels of the canvas that are not its background, once the frame for the view is painted.
int drawn_pixels(CanvasWidget& canvas) {
  wait_until([&] { return canvas.frame_is_current(); }, 3000);
  const QImage image = picture_of(canvas);
  const QRgb background = image.pixel(0, 0);
  int drawn = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != background;
  }
  return drawn;
}

/// Pixels of the canvas more line than background: thin faded strokes do not count.
int strong_pixels(CanvasWidget& canvas) {
  wait_until([&] { return canvas.frame_is_current(); }, 5000);
  const QImage image = picture_of(canvas);
  int strong = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) strong += qRed(image.pixel(x, y)) < 128;
  }
  return strong;
}

/// A track of short lines spread far wider than the canvas: fitted, its strokes are a
/// fraction of a pixel wide.
std::string wide_track_json() {
  std::string json = R"({"version":"6.2","lines":[)";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) json += ',';
    const int x = (i % 20) * 2000, y = (i / 20) * 1500;
    json += R"({"id":)" + std::to_string(i) + R"(,"type":0,"x1":)" + std::to_string(x) +
            R"(,"y1":)" + std::to_string(y) + R"(,"x2":)" + std::to_string(x + 1200) + R"(,"y2":)" +
            std::to_string(y + 700) + '}';
  }
  return json + "]}";
}

void show_active(MainWindow& window) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));  // window shortcuts need the active window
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

TEST(WindowView, ViewMenuHoldsTheCameraAndHairlines) {
  std::ostringstream out;
  MainWindow window(out);
  const QList<QAction*> bar = window.menuBar()->actions();
  ASSERT_GE(bar.size(), 2);
  EXPECT_EQ(shown_text(bar[0]), u"File"_s);
  EXPECT_EQ(shown_text(bar[2]), u"View"_s);
  ASSERT_NE(bar[2]->menu(), nullptr);
  QList<QAction*> entries = bar[2]->menu()->actions();
  entries.removeIf([](const QAction* entry) { return entry->isSeparator(); });
  const std::pair<QString, QKeySequence> want[] = {
      {u"Fit to track"_s, QKeySequence(Qt::Key_Home)},
      {u"Zoom in"_s, QKeySequence(Qt::CTRL | Qt::Key_Plus)},
      {u"Zoom out"_s, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
      {u"Reset zoom"_s, QKeySequence(Qt::CTRL | Qt::Key_0)},
      {u"Hairlines"_s, QKeySequence(Qt::Key_H)},
  };
  ASSERT_EQ(entries.size(), 6);  // and Riders
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(shown_text(entries[i]), want[i].first);
    EXPECT_EQ(entries[i]->shortcut(), want[i].second);
  }
  EXPECT_TRUE(entries[1]->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
  EXPECT_TRUE(entries[4]->isCheckable());
  EXPECT_FALSE(entries[4]->isChecked());  // off at every start
  EXPECT_EQ(window.action(actions::ActionId::Hairlines), entries[4]);
  EXPECT_FALSE(window.canvas()->hairlines());
}

// Fitted, a wide track's strokes are a few hundredths of a pixel and fade almost to white; H
// draws them one pixel wide at full colour, and H again fades them back.
TEST(WindowView, HairlinesKeyShowsAWideTrackFitted) {
  QTemporaryDir dir;
  std::ostringstream out;
  MainWindow window(out);
  show_active(window);
  window.open_file(write_file(dir, u"wide.json"_s, wide_track_json()));
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  QTest::keyClick(&window, Qt::Key_Home);
  ASSERT_LT(window.canvas()->state().zoom, -4.0);
  EXPECT_EQ(strong_pixels(*window.canvas()), 0);

  QTest::keyClick(&window, Qt::Key_H);
  EXPECT_TRUE(window.action(actions::ActionId::Hairlines)->isChecked());
  EXPECT_TRUE(window.canvas()->hairlines());
  EXPECT_GT(strong_pixels(*window.canvas()), 200 * 10);

  QTest::keyClick(&window, Qt::Key_H);
  EXPECT_FALSE(window.canvas()->hairlines());
  EXPECT_EQ(strong_pixels(*window.canvas()), 0);
  EXPECT_EQ(out.str(), "");
}

// A track lying outside the view gets a note over the canvas whose button fits the view; it
// goes as soon as a line is in sight, and an empty track never gets it.
TEST(WindowView, OutOfViewHintAndItsButton) {
  QTemporaryDir dir;
  std::ostringstream out;
  MainWindow window(out);
  show_active(window);
  CanvasWidget& canvas = *window.canvas();
  QWidget* hint = canvas.out_of_view_hint();
  EXPECT_TRUE(hint->isHidden());  // the empty track at start

  window.open_file(write_file(dir, u"far.json"_s, far_line_json));
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  ASSERT_TRUE(wait_until([&] { return hint->isVisible(); }));
  EXPECT_EQ(drawn_pixels(canvas), 0);  // the note stands over the picture, not in it
  // Small and centred on the canvas.
  EXPECT_LT(hint->width(), canvas.width());
  EXPECT_NEAR(hint->geometry().center().x(), canvas.rect().center().x(), 2);
  EXPECT_NEAR(hint->geometry().center().y(), canvas.rect().center().y(), 2);
  QAbstractButton* button = canvas.out_of_view_fit_button();
  EXPECT_EQ(button->text(), u"Fit to track"_s);

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(hint->isHidden());
  EXPECT_GT(drawn_pixels(canvas), 100);

  QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_0));  // back to (0, 0)
  EXPECT_TRUE(hint->isVisible());
  QTest::keyClick(&window, Qt::Key_Home);  // Home does what the button does
  EXPECT_TRUE(hint->isHidden());

  QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_0));
  ASSERT_TRUE(hint->isVisible());
  window.dispatch(message::MenuBar{{menu_bar::Action::New}});
  EXPECT_TRUE(hint->isHidden());
  EXPECT_EQ(out.str(), "");
}

// A track too big to index at once has its grid built on a worker, and the document may hand
// its own grid over first: the canvas keeps those lines, and a Fit asked for meanwhile.
TEST(WindowView, TheDocumentsGridWinsOverOneStillBuilding) {
  constexpr std::size_t line_count = 60000;
  zandolo::format_core::TrackBuilder builder;
  for (std::size_t i = 0; i < line_count; ++i) {
    const double x = double(i);
    builder.solid_lines.push_back({.x1 = x, .y1 = 0.0, .x2 = x, .y2 = 10.0});
  }
  const zandolo::format_core::Track track = std::move(builder).build();
  CanvasWidget canvas;
  canvas.resize(400, 300);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  canvas.set_track(&track);  // too many lines to index at once: a worker builds the grid
  canvas.fit_to_track();     // waits for the lines
  canvas.show_lines(std::make_shared<const canvas::LineIndex>(track));

  QTest::qWait(1000);  // the worker's grid, cut short, comes back meanwhile
  ASSERT_TRUE(canvas.lines_current());
  EXPECT_EQ(canvas.line_index()->size(), line_count);
  EXPECT_LT(canvas.state().zoom, -5.0);  // 60,000 units wide in 400 pixels
}

// A big track's lines given without their grid are not indexed by the canvas: it waits for the
// document's grid and then draws those very lines, with a Fit asked for meanwhile.
TEST(WindowView, ABigTracksGridIsTheDocumentsOwn) {
  constexpr std::size_t line_count = 60000;
  zandolo::format_core::TrackBuilder builder;
  for (std::size_t i = 0; i < line_count; ++i) {
    const double x = double(i);
    builder.solid_lines.push_back({.x1 = x, .y1 = 0.0, .x2 = x, .y2 = 10.0});
  }
  const zandolo::format_core::Track track = std::move(builder).build();
  CanvasWidget canvas;
  canvas.resize(400, 300);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  const auto without_grid = std::make_shared<const canvas::LineIndex>(
      canvas::LineIndex::without_grid(canvas::LineIndex::lines_of(track)));
  canvas.set_track(without_grid);
  canvas.fit_to_track();
  QTest::qWait(300);
  EXPECT_FALSE(canvas.lines_current());
  const auto grid = std::make_shared<const canvas::LineIndex>(without_grid->rebuilt());
  canvas.show_lines(grid);
  ASSERT_TRUE(canvas.lines_current());
  EXPECT_EQ(canvas.line_index(), grid);
  EXPECT_LT(canvas.state().zoom, -5.0);

  // Lines that come with their grid, as a small track's do, are drawn at once.
  const auto indexed = std::make_shared<const canvas::LineIndex>(track);
  canvas.set_track(indexed);
  EXPECT_TRUE(canvas.lines_current());
  EXPECT_EQ(canvas.line_index(), indexed);
}
