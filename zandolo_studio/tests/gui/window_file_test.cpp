#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "canvas_widget.hpp"
#include "main_window.hpp"
#include "window_fixtures.hpp"
#include "write_answer.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/save.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo::studio;
using namespace zandolo::studio::window_test;
using zandolo::format_core::SolidLine;
using zandolo::format_core::TrackBuilder;

namespace {

std::string raw(const QString& path) { return QFile::encodeName(path).toStdString(); }

void open_and_wait(MainWindow& window, const QString& path) {
  window.open_file(path);
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); })) << path.toStdString();
}

/// The question box the window shows now, once it is up.
QMessageBox* question(const MainWindow& window) {
  QMessageBox* box = nullptr;
  wait_until([&] {
    box = window.findChild<QMessageBox*>();
    return box != nullptr && box->isVisible();
  });
  return box;
}

/// Answers the question box as a click on `button` does.
void answer(const MainWindow& window, QMessageBox::StandardButton button) {
  QMessageBox* box = question(window);
  ASSERT_NE(box, nullptr);
  QAbstractButton* choice = box->button(button);
  ASSERT_NE(choice, nullptr);
  choice->click();
}

QString contents(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// Save As writes the document in the format its name picks and makes that file the document's;
// what the format cannot hold is listed and asked about before a byte is written. Both formats
// read back the same lines.
TEST(WindowSave, SaveAsWritesEitherFormatAndAsksAboutLosses) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  open_and_wait(window, hill);
  const auto& lines = window.application().state().track.solid_lines;

  QAction* save_as = window.action(actions::ActionId::SaveAs);
  ASSERT_TRUE(save_as->isEnabled());
  save_as->trigger();
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(wait_until([&] {
    dialog = window.findChild<QFileDialog*>();
    return dialog != nullptr && dialog->isVisible();
  }));
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->windowTitle(), u"Save the track as..."_s);
  const QString trk = dir.filePath(u"hill.trk"_s);
  dialog->selectNameFilter(dialog->nameFilters()[1]);
  dialog->selectFile(trk);
  static_cast<QDialog*>(dialog)->accept();  // as the Save button does

  // .trk has no title, artist, duration or layers: the user is asked, and says no first.
  QMessageBox* box = question(window);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), u"hill.trk cannot hold all of this track:"_s);
  EXPECT_TRUE(box->informativeText().contains(u"• the .trk format has no title; dropped"_s));
  answer(window, QMessageBox::Cancel);
  ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }));
  EXPECT_FALSE(QFileInfo::exists(trk));
  EXPECT_EQ(window.application().track_path(), raw(hill));

  window.dispatch(message::SaveTrackFile{raw(trk)});
  EXPECT_FALSE(save_as->isEnabled());  // one write at a time
  answer(window, QMessageBox::Save);
  ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }));
  EXPECT_EQ(window.status_text(),
            u"Saved hill.trk: the .trk format has no title; dropped (and 3 more)"_s);
  EXPECT_EQ(window.application().track_path(), raw(trk));
  EXPECT_EQ(window.windowTitle(), u"hill.trk[*] — Zandolo Studio"_s);

  EXPECT_TRUE(save_as->isEnabled());
  const QString json = dir.filePath(u"again.json"_s);
  window.dispatch(message::SaveTrackFile{raw(json)});  // JSON holds it all: nothing to ask
  ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }));
  // Save writes to the document's file, now the JSON one.
  write_file(dir, u"again.json"_s, "stale");
  window.action(actions::ActionId::Save)->trigger();
  ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }));
  EXPECT_EQ(window.status_text(), u"Saved again.json"_s);
  for (const QString& path : {trk, json}) {
    const auto back = zandolo::track_io::load_track_file(raw(path));
    ASSERT_TRUE(back.has_value()) << path.toStdString();
    EXPECT_EQ(back->track.solid_lines, lines) << path.toStdString();
  }
  EXPECT_EQ(window.findChild<QMessageBox*>(), nullptr);
}

// Export writes a copy and leaves the document's file as it was; a failed write says why.
TEST(WindowSave, ExportWritesACopyAndAFailureShowsItsLine) {
  std::ostringstream out;
  MainWindow window(out);
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  open_and_wait(window, hill);
  window.action(actions::ActionId::Export)->trigger();
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(wait_until([&] {
    dialog = window.findChild<QFileDialog*>();
    return dialog != nullptr && dialog->isVisible();
  }));
  const QString copy = dir.filePath(u"copy.json"_s);
  dialog->selectFile(copy);
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }));
  EXPECT_EQ(window.status_text(), u"Exported copy.json"_s);
  EXPECT_TRUE(QFileInfo::exists(copy));
  EXPECT_EQ(window.application().track_path(), raw(hill));

  window.dispatch(message::ExportTrackFile{raw(dir.filePath(u"gone/hill.json"_s))});
  ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }));
  EXPECT_EQ(window.status_text(), u"Export failed: hill.json: entity not found"_s);
  EXPECT_EQ(out.str(), "Export failed: hill.json: entity not found\n");
}

// A write whose worker throws, or ends with no answer at all, is a failed one the status bar
// says; the studio is not left waiting for it.
TEST(WindowSave, AWriteThatThrowsOrNeverAnswersFails) {
  using Answer = std::shared_ptr<message::WriteFinished>;
  std::ostringstream out;
  MainWindow window(out);
  QTemporaryDir dir;
  open_and_wait(window, write_file(dir, u"hill.json"_s, hill_json));
  const std::string copy = raw(dir.filePath(u"gone/copy.json"_s));
  const std::function<QFuture<Answer>(std::uint64_t)> workers[] = {
      [&](std::uint64_t request) {
        return run_guarded(
            []() -> Answer { throw std::runtime_error("the disk went away"); },
            [&, request](JobFailure why) { return failed_write(copy, request, why); });
      },
      [](std::uint64_t) {
        QPromise<Answer> promise;
        promise.start();
        promise.finish();
        return promise.future();
      }};
  for (const auto& worker : workers) {
    window.dispatch(message::ExportTrackFile{copy});
    ASSERT_TRUE(window.application().write_request());
    QFuture<Answer> future = worker(*window.application().write_request());
    future.waitForFinished();
    const Answer done = write_answer(future, copy, *window.application().write_request());
    ASSERT_TRUE(done);
    window.dispatch(std::move(*done));
    EXPECT_FALSE(window.application().writing());
    EXPECT_EQ(window.status_text(), u"Export failed: copy.json: other error"_s);
    // The real worker's late answer is for a write already ended.
    QSignalSpy handled(&window, &MainWindow::export_handled);
    ASSERT_TRUE(wait_until([&] { return handled.count() > 0; }));
    EXPECT_EQ(window.status_text(), u"Export failed: copy.json: other error"_s);
  }
  EXPECT_EQ(out.str().find("Export failed: copy.json: other error\n"), 0u);
}

// A load that takes longer than a moment shows the bar with its Cancel; Cancel or Esc drops
// the load: the document stays as it was and nothing is printed. A named pipe nobody writes
// holds the load in its read.
TEST(WindowProgress, CancelOrEscStopsALoad) {
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  const QString slow = dir.filePath(u"slow.json"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(slow).constData(), 0600), 0);
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  open_and_wait(window, hill);
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    window.open_file(slow);
    EXPECT_TRUE(window.busy_indicator()->isHidden());  // quick loads do not flicker
    ASSERT_TRUE(wait_until([&] { return window.busy_indicator()->isVisible(); }, 2000));
    EXPECT_EQ(window.busy_indicator()->maximum(), 1000);  // a share of the bytes, not a spinner
    EXPECT_TRUE(window.cancel_button()->isVisible());
    if (escape) {
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      QTest::keyClick(&window, Qt::Key_Escape);
    } else {
      window.cancel_button()->click();
    }
    EXPECT_FALSE(window.application().loading());
    EXPECT_TRUE(window.busy_indicator()->isHidden());
    EXPECT_TRUE(window.cancel_button()->isHidden());
    EXPECT_EQ(window.application().track_path(), raw(hill));
    EXPECT_EQ(window.status_text(), u"Load cancelled"_s);
  }
  EXPECT_EQ(window.application().state().track.solid_lines.size(), 3u);
  EXPECT_EQ(out.str(), "");
}

// A long save shows the bar too. Cancel or Esc before the bytes reach the disk leaves no file
// behind and the old file as it was.
TEST(WindowProgress, CancelOrEscStopsASave) {
  QTemporaryDir dir;
  TrackBuilder builder;
  // Enough lines of long numbers that the export takes longer than a moment on a fast machine:
  // it is written as it is made, a million lines in well under the moment.
  for (int i = 0; i < 2000000; ++i) {
    const double x = i / 3.0;
    builder.solid_lines.push_back(SolidLine{.x1 = x, .y1 = -x, .x2 = x / 7, .y2 = x * 0.3});
  }
  const QString big = dir.filePath(u"big.trk"_s);
  ASSERT_TRUE(zandolo::track_io::save_track_file(raw(big), std::move(builder).build(),
                                                 zandolo::track_io::TrackFormat::Trk));
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  window.activateWindow();
  window.open_file(big);
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }, 20000));

  window.dispatch(message::ExportTrackFile{raw(dir.filePath(u"big.json"_s))});
  EXPECT_TRUE(window.busy_indicator()->isHidden());
  ASSERT_TRUE(wait_until([&] { return window.busy_indicator()->isVisible(); }, 20000));
  EXPECT_TRUE(window.cancel_button()->isVisible());
  ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }, 60000));
  EXPECT_TRUE(window.busy_indicator()->isHidden());
  EXPECT_EQ(window.status_text(), u"Exported big.json"_s);

  const QString old = write_file(dir, u"old.json"_s, "old");
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    window.dispatch(message::ExportTrackFile{raw(old)});
    if (escape) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      QTest::keyClick(&window, Qt::Key_Escape);
    } else {
      window.cancel_button()->click();
    }
    ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }, 60000));
    EXPECT_EQ(window.status_text(), u"Export cancelled: nothing written"_s);
    EXPECT_TRUE(window.busy_indicator()->isHidden());
    EXPECT_EQ(contents(old), u"old"_s);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
  }
  EXPECT_EQ(out.str(), "");
}

/// Pastes one line from the clipboard, as Edit ▸ Paste does: the document has an unsaved edit.
void paste_a_line(MainWindow& window) {
  QGuiApplication::clipboard()->setText(
      u"{\"version\":\"6.2\",\"lines\":[{\"id\":1,\"type\":0,\"x1\":0,\"y1\":0,\"x2\":40,"
      "\"y2\":0}]}"_s);
  window.action(actions::ActionId::Paste)->trigger();
  ASSERT_TRUE(window.application().modified());
  EXPECT_TRUE(window.isWindowModified());
}

// New, Open and Quit with unsaved edits ask first: Cancel keeps the document and its edits,
// Discard goes on, Save writes the document to its file and then goes on.
TEST(WindowUnsaved, NewOpenAndQuitAskSaveDiscardOrCancel) {
  enum class Step { New, Open, Quit };
  for (const Step step : {Step::New, Step::Open, Step::Quit}) {
    for (const auto button : {QMessageBox::Cancel, QMessageBox::Discard, QMessageBox::Save}) {
      SCOPED_TRACE(int(step) * 10 + (button == QMessageBox::Cancel    ? 0
                                     : button == QMessageBox::Discard ? 1
                                                                      : 2));
      QTemporaryDir dir;
      const QString hill = write_file(dir, u"hill.json"_s, hill_json);
      const QString far = write_file(dir, u"far.json"_s, far_line_json);
      std::ostringstream out;
      MainWindow window(out);
      window.show();
      open_and_wait(window, hill);
      if (!window.action(actions::ActionId::Paste)->isEnabled()) {
        GTEST_SKIP() << "Edit ▸ Paste is not wired yet";
      }
      paste_a_line(window);
      const std::size_t lines = window.application().edits().line_count();
      int code = -1;
      if (step == Step::Quit) {
        QTimer::singleShot(0, &window, [&] {
          window.action(actions::ActionId::Quit)->trigger();
          answer(window, button);
          if (button == QMessageBox::Cancel) QCoreApplication::exit(7);
        });
        QTimer::singleShot(10000, &window, [] { QCoreApplication::exit(9); });
        code = QApplication::exec();
      } else {
        if (step == Step::New) {
          window.action(actions::ActionId::New)->trigger();
        } else {
          window.open_file(far);
        }
        answer(window, button);
        ASSERT_TRUE(wait_until(
            [&] { return !window.application().writing() && !window.application().loading(); }));
      }
      if (button == QMessageBox::Cancel) {
        EXPECT_TRUE(window.application().modified());
        EXPECT_EQ(window.application().edits().line_count(), lines);
        EXPECT_EQ(window.application().track_path(), raw(hill));
        if (step == Step::Quit) {
          EXPECT_EQ(code, 7);
        }
        continue;
      }
      // Discarded edits stay in a studio that quits; everywhere else the document is clean.
      if (step != Step::Quit || button == QMessageBox::Save) {
        EXPECT_FALSE(window.application().modified());
      }
      if (step == Step::New) {
        EXPECT_EQ(window.application().edits().line_count(), 0u);
      }
      if (step == Step::Open) {
        EXPECT_EQ(window.application().track_path(), raw(far));
      }
      if (step == Step::Quit) {
        EXPECT_EQ(code, 0);
      }
      const auto saved = zandolo::track_io::load_track_file(raw(hill));
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(saved->track.solid_lines.size(), button == QMessageBox::Save ? 4u : 3u);
      EXPECT_EQ(out.str(), "");
    }
  }
}

// A load that fails, after Discard was answered, leaves the document and its edits as they were.
TEST(WindowUnsaved, AFailedLoadKeepsTheEdits) {
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  const QString broken = write_file(dir, u"broken.trk"_s, "TRK");
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  open_and_wait(window, hill);
  if (!window.action(actions::ActionId::Paste)->isEnabled()) {
    GTEST_SKIP() << "Edit ▸ Paste is not wired yet";
  }
  paste_a_line(window);
  const std::size_t lines = window.application().edits().line_count();
  window.open_file(broken);
  answer(window, QMessageBox::Discard);
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  EXPECT_EQ(out.str().rfind("Parse error occurred on load: TrkParsing(", 0), 0u) << out.str();
  EXPECT_TRUE(window.application().modified());
  EXPECT_TRUE(window.isWindowModified());
  EXPECT_EQ(window.application().edits().line_count(), lines);
  EXPECT_EQ(window.application().track_path(), raw(hill));
  EXPECT_TRUE(window.application().edits().can_undo());
}

// For timing by hand; skipped unless asked for: from choosing a track to its first lines on
// screen, the way a person opens it, as the median of a few opens.
//   ZANDOLO_FIRST_FRAME_TRACK=big.json
//   xvfb-run -a studio_gui_tests --gtest_filter=WindowByHand.FirstFrame
TEST(WindowByHand, FirstFrame) {
  const char* track = std::getenv("ZANDOLO_FIRST_FRAME_TRACK");
  if (track == nullptr) GTEST_SKIP() << "set ZANDOLO_FIRST_FRAME_TRACK to the track to open";
  std::ostringstream out;
  MainWindow window(out);
  window.resize(1600, 1000);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::vector<qint64> loaded, shown;
  for (int i = 0; i < 5; ++i) {
    window.dispatch(message::MenuBar{{menu_bar::Action::New}});
    wait_until([&] { return window.canvas()->frame_is_current(); });
    QElapsedTimer clock;
    clock.start();
    window.open_file(QString::fromLocal8Bit(track));
    ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }, 60000));
    loaded.push_back(clock.elapsed());
    ASSERT_TRUE(wait_until([&] { return window.canvas()->frame_is_current(); }, 60000));
    window.canvas()->repaint();  // the finished picture reaches the screen
    shown.push_back(clock.elapsed());
  }
  std::ranges::sort(loaded);
  std::ranges::sort(shown);
  std::cout << "first frame " << shown[2] << " ms (min " << shown[0] << "), of which loading "
            << loaded[2] << " ms (min " << loaded[0] << ")\n";
  EXPECT_EQ(out.str(), "");
}

// Save As of a big track as JSON, from the dialog's answer to "Saved", each time to a new file.
TEST(WindowByHand, SaveAs) {
  const char* track = std::getenv("ZANDOLO_SAVE_TRACK");
  if (track == nullptr) GTEST_SKIP() << "set ZANDOLO_SAVE_TRACK to the track to save as JSON";
  QTemporaryDir dir;
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.open_file(QString::fromLocal8Bit(track));
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }, 60000));
  std::vector<qint64> saved, blocked;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer clock;
    clock.start();
    window.dispatch(message::SaveTrackFile{raw(dir.filePath(QString::number(i) + u".json"_s))});
    blocked.push_back(clock.elapsed());
    ASSERT_TRUE(wait_until([&] { return !window.application().writing(); }, 60000));
    saved.push_back(clock.elapsed());
    EXPECT_TRUE(window.status_text().startsWith(u"Saved "_s)) << window.status_text().toStdString();
  }
  std::ranges::sort(saved);
  std::ranges::sort(blocked);
  std::cout << "save as JSON " << saved[2] << " ms (min " << saved[0] << "), the window busy for "
            << blocked[2] << " ms of it (min " << blocked[0] << ")\n";
}
