#include <gtest/gtest.h>

#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <sstream>

#include "canvas_widget.hpp"
#include "main_window.hpp"
#include "overview_widget.hpp"
#include "window_fixtures.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo::studio;
using namespace zandolo::studio::window_test;

// For looking at the window by hand; skipped unless asked for:
//   ZANDOLO_SCREENSHOT=out.png [ZANDOLO_SCREENSHOT_TRACK=file] [ZANDOLO_SCREENSHOT_FIT=1]
//   [ZANDOLO_SCREENSHOT_ZOOM_IN=steps]
//   xvfb-run -a studio_gui_tests --gtest_filter=WindowByHand.Screenshot
TEST(WindowByHand, Screenshot) {
  const char* png = std::getenv("ZANDOLO_SCREENSHOT");
  if (png == nullptr) GTEST_SKIP() << "set ZANDOLO_SCREENSHOT to the PNG to write";
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  if (const char* track = std::getenv("ZANDOLO_SCREENSHOT_TRACK")) {
    window.open_file(QString::fromLocal8Bit(track));
    ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
    if (std::getenv("ZANDOLO_SCREENSHOT_FIT")) window.canvas()->fit_to_track();
    if (const char* steps = std::getenv("ZANDOLO_SCREENSHOT_ZOOM_IN")) {
      wait_until([&] { return window.canvas()->lines_current(); }, 20000);
      for (int i = std::atoi(steps); i > 0; --i) window.canvas()->zoom_in();
    }
    // A million lines take a while to index and draw; the picture waits for them.
    wait_until(
        [&] { return window.canvas()->frame_is_current() && window.overview()->picture_ready(); },
        20000);
  }
  wait_until([] { return false; }, 500);
  EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(png)));
  std::cout << out.str();
}
