#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "main_window.hpp"
#include "window_fixtures.hpp"
#include "working_directory.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo::studio;
using namespace zandolo::studio::window_test;

namespace {

/// The inspector as label → value; a detail's label is "row/detail".
std::map<QString, QString> inspector_values(const MainWindow& window) {
  std::map<QString, QString> values;
  const QTreeWidget* tree = window.inspector();
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = tree->topLevelItem(i);
    values[item->text(0)] = item->text(1);
    for (int j = 0; j < item->childCount(); ++j) {
      values[item->text(0) + u'/' + item->child(j)->text(0)] = item->child(j)->text(1);
    }
  }
  return values;
}

/// Opens `path` as File ▸ Open does once the dialog answers, and waits for the result.
void open_and_wait(MainWindow& window, const QString& path) {
  window.open_file(path);
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); })) << path.toStdString();
}

QStringList listed_names(const MainWindow& window) {
  QStringList names;
  const QModelIndex root = window.working_directory()->rootIndex();
  for (int row = 0; row < window.directory_model()->rowCount(root); ++row) {
    names << window.directory_model()->index(row, 0, root).data().toString();
  }
  return names;
}

}  // namespace

TEST(WindowLoad, FillsTheInspectorStatusTitleAndTimelineAndNewEmptiesThem) {
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  open_and_wait(window, hill);
  ASSERT_EQ(out.str(), "");

  EXPECT_TRUE(window.inspector()->isVisible());
  EXPECT_TRUE(window.inspector_empty()->isHidden());
  auto values = inspector_values(window);
  const std::pair<QString, QString> want[] = {
      {u"Title"_s, u"Fixture hill"_s},
      {u"Artist"_s, u"Tester"_s},
      {u"Grid version"_s, u"6.1"_s},
      {u"Duration"_s, u"2,400"_s},
      {u"Lines"_s, u"4"_s},
      {u"Standard"_s, u"2"_s},
      {u"Acceleration"_s, u"1"_s},
      {u"Scenery"_s, u"1"_s},
      {u"Bounds/left"_s, u"-80"_s},
      {u"Bounds/right"_s, u"200"_s},
      {u"Bounds/top"_s, u"-40"_s},
      {u"Bounds/bottom"_s, u"70"_s},
      {u"Riders"_s, u"1"_s},
      {u"Rider 1/start"_s, u"(0, -5)"_s},
      {u"Rider 1/velocity"_s, u"(0.4, 0)"_s},
      {u"Rider 1/remount"_s, u"no"_s},
      {u"Layers"_s, u"1"_s},
      {u"Layer 0"_s, u"Base"_s},
      {u"Layer 0/shown"_s, u"visible"_s},
  };
  for (const auto& [label, value] : want) EXPECT_EQ(values[label], value) << label.toStdString();
  const QList<QTreeWidgetItem*> layer =
      window.inspector()->findItems(u"Layer 0"_s, Qt::MatchExactly, 0);
  ASSERT_EQ(layer.size(), 1);
  EXPECT_EQ(layer[0]->icon(1).pixmap(12, 12).toImage().pixelColor(6, 6), QColor(255, 0, 0));

  EXPECT_TRUE(QRegularExpression(u"^hill\\.json — 4 lines, loaded in \\d+\\.\\d\\d s$"_s)
                  .match(window.status_text())
                  .hasMatch())
      << window.status_text().toStdString();
  EXPECT_EQ(window.windowTitle(), u"hill.json[*] — Zandolo Studio"_s);
  EXPECT_EQ(window.timeline()->text(), u"Duration 2,400"_s);

  window.dispatch(message::MenuBar{{menu_bar::Action::New}});
  EXPECT_TRUE(window.inspector()->isHidden());
  EXPECT_TRUE(window.inspector_empty()->isVisible());
  EXPECT_EQ(window.inspector_empty()->text(), u"Empty track: no lines, riders or layers"_s);
  EXPECT_EQ(window.windowTitle(), u"Zandolo Studio[*]"_s);
  EXPECT_EQ(window.timeline()->text(), u"No duration in this track"_s);
}

TEST(WindowLoad, BadFilesPrintTheirLineShowItAndKeepThePreviousTrack) {
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  struct Case {
    QString path;
    QString want;  // a prefix when it ends in "("
  };
  const Case cases[] = {
      {dir.filePath(u"gone.trk"_s), u"IO error occurred on load: entity not found"_s},
      {write_file(dir, u"demo.png"_s, "\x89PNG"),
       u"Parse error occurred on load: UnsupportedExtension(\"png\")"_s},
      {write_file(dir, u"broken.json"_s, "{\"version\": "),
       u"Parse error occurred on load: JsonParsing("_s},
      {write_file(dir, u"broken.trk"_s, "nope"), u"Parse error occurred on load: TrkParsing("_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    std::ostringstream out;
    MainWindow window(out);
    open_and_wait(window, hill);
    const QString loaded_status = window.status_text();
    open_and_wait(window, c.path);
    const QString line = QString::fromStdString(out.str());
    EXPECT_EQ(line.count(u'\n'), 1);
    EXPECT_TRUE(line.endsWith(u'\n'));
    // The status bar names the file in front of the printed line.
    const QString name = QFileInfo(c.path).fileName() + u": "_s;
    const QString shown = window.status_text();
    EXPECT_EQ(shown + u'\n', name + line);
    EXPECT_TRUE(c.want.endsWith(u'(') ? shown.startsWith(name + c.want) : shown == name + c.want)
        << shown.toStdString();
    EXPECT_EQ(inspector_values(window)[u"Lines"_s], u"4"_s);
    EXPECT_EQ(window.windowTitle(), u"hill.json[*] — Zandolo Studio"_s);
    EXPECT_NE(shown, loaded_status);
  }
}

TEST(WindowLoad, WorkingDirectoryListsFoldersAndTracksAndOpensThem) {
  QTemporaryDir dir;
  write_file(dir, u"b.json"_s, hill_json);
  write_file(dir, u"a.trk"_s, "TRK");
  write_file(dir, u"notes.txt"_s, "not a track");
  write_file(dir, u"sub/c.json"_s, far_line_json);
  const QString start = QDir::currentPath();
  QDir::setCurrent(dir.path());
  std::ostringstream out;
  MainWindow window(out);
  QDir::setCurrent(start);
  window.show();

  const QStringList want{u".."_s, u"sub"_s, u"a.trk"_s, u"b.json"_s};
  ASSERT_TRUE(wait_until([&] { return listed_names(window) == want; }))
      << listed_names(window).join(u' ').toStdString();

  // Enter on a track opens it through the same flow as File ▸ Open.
  QListView* view = window.working_directory();
  const QModelIndex root = view->rootIndex();
  view->setFocus();
  view->setCurrentIndex(window.directory_model()->index_of("b.json"));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] {
    return window.application().track_path() == dir.filePath(u"b.json"_s).toStdString();
  }));
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  EXPECT_EQ(window.application().state().track.solid_lines.size(), 3u);
  EXPECT_EQ(view->rootIndex(), root);  // the loaded file's folder is the one already shown

  // A folder opens the folder; files that appear later show up.
  view->setCurrentIndex(window.directory_model()->index_of("sub"));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] {
    return listed_names(window) == QStringList{u".."_s, u"c.json"_s};
  })) << listed_names(window).join(u' ').toStdString();
  write_file(dir, u"sub/d.trk"_s, "TRK");
  EXPECT_TRUE(wait_until([&] {
    return listed_names(window) == QStringList{u".."_s, u"c.json"_s, u"d.trk"_s};
  })) << listed_names(window).join(u' ').toStdString();
  EXPECT_EQ(out.str(), "");
}

TEST(WindowLoad, SlowLoadShowsBusyAndLosesToALaterOpen) {
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  // A named pipe holds the worker in its read until the test writes the track.
  const QString slow = dir.filePath(u"slow.json"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(slow).constData(), 0600), 0);
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  window.open_file(slow);
  EXPECT_TRUE(window.busy_indicator()->isHidden());  // quick loads do not flicker
  EXPECT_TRUE(wait_until([&] { return window.busy_indicator()->isVisible(); }, 2000));

  open_and_wait(window, hill);
  EXPECT_TRUE(window.busy_indicator()->isHidden());
  EXPECT_EQ(window.application().track_path(), hill.toStdString());

  int handled = 0;
  QObject::connect(&window, &MainWindow::load_handled, [&] { ++handled; });
  std::signal(SIGPIPE, SIG_IGN);  // the superseded read may stop before these bytes come
  QFile pipe(slow);
  ASSERT_TRUE(pipe.open(QIODevice::WriteOnly));
  pipe.write(far_line_json.data(), static_cast<qint64>(far_line_json.size()));
  pipe.close();
  // The slow file finished last, but the later open won; its result is dropped unseen.
  wait_until([&] { return handled > 0; }, 1000);
  EXPECT_EQ(window.application().track_path(), hill.toStdString());
  EXPECT_EQ(window.application().state().track.solid_lines.size(), 3u);
  EXPECT_EQ(out.str(), "");
}

// A load that a later Open supersedes stops reading within a chunk: the pipe it was reading
// from loses its reader while the writer still has most of its bytes to give.
TEST(WindowLoad, SupersededLoadStopsReading) {
  std::signal(SIGPIPE, SIG_IGN);  // a write to a pipe without reader fails instead
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  const QString slow = dir.filePath(u"slow.json"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(slow).constData(), 0600), 0);
  std::ostringstream out;
  MainWindow window(out);
  window.open_file(slow);
  const int pipe = ::open(QFile::encodeName(slow).constData(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  const std::string piece(64 * 1024, ' ');
  const auto write_piece = [&] { return ::write(pipe, piece.data(), piece.size()) > 0; };
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(write_piece());  // the load is well into the file

  open_and_wait(window, hill);
  std::size_t taken_after = 0;
  constexpr std::size_t offered = std::size_t{256} << 20;
  while (taken_after < offered && write_piece()) taken_after += piece.size();
  ::close(pipe);
  EXPECT_LT(taken_after, std::size_t{4} << 20);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(window.application().track_path(), hill.toStdString());
  EXPECT_EQ(out.str(), "");  // a stopped load says nothing
}

// Quitting never waits for a load, not even one whose file never delivers a byte: a named pipe
// called x.trk that nobody writes holds its reader in the open for ever.
TEST(StudioProcess, QuitWhileAReadNeverEndsExitsAtOnce) {
  if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "xdotool is missing";
  QTemporaryDir dir;
  const QString stuck = dir.filePath(u"x.trk"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(stuck).constData(), 0600), 0);
  QProcess studio;
  studio.start(QStringLiteral(ZANDOLO_STUDIO_BINARY), {stuck});
  ASSERT_TRUE(studio.waitForStarted());
  const bool mapped = press_keys_in_window(studio, u"ctrl+q"_s);
  if (!mapped) studio.kill();
  ASSERT_TRUE(mapped);
  const bool ended = studio.waitForFinished(10000);  // a hang fails here instead of stalling
  if (!ended) studio.kill();
  ASSERT_TRUE(ended);
  EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(studio.exitCode(), 0);
  EXPECT_EQ(studio.readAllStandardOutput(), QByteArray());
}

TEST(WindowLoad, DroppedFileOpens) {
  QTemporaryDir dir;
  const QString hill = write_file(dir, u"hill.json"_s, hill_json);
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(hill)});
  QDragEnterEvent enter(QPoint(500, 400), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(500, 400), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  EXPECT_EQ(window.application().track_path(), hill.toStdString());
}

TEST(StudioProcess, FileOnTheCommandLineGoesThroughTheLoadFlow) {
  // Linux file names are bytes: one that is not UTF-8 must reach the loader as it is.
  struct Case {
    std::string name;
    std::string_view want;
  };
  const Case cases[] = {
      {"demo.png", "Parse error occurred on load: UnsupportedExtension(\"png\")\n"},
      {"demo.\xff", "Parse error occurred on load: InvalidUtf8Extension\n"},
      {"caf\xe9.trk",
       "Parse error occurred on load: TrkParsing(InvalidMagicNumber(\"[89, 50, 4E, 47]\"))\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.path()).toStdString() + '/' + c.name;
    std::ofstream(path, std::ios::binary) << "\x89PNG";
    // QProcess passes its arguments as text, so the shell writes the bytes out.
    QString octal;
    for (const char byte : path) {
      octal += u"\\%1"_s.arg(static_cast<unsigned char>(byte), 3, 8, QChar(u'0'));
    }
    QProcess studio;
    studio.start(u"sh"_s, {u"-c"_s, u"exec \"$0\" \"$(printf '%1')\""_s.arg(octal),
                           QStringLiteral(ZANDOLO_STUDIO_BINARY)});
    ASSERT_TRUE(wait_until(
        [&] { return studio.bytesAvailable() > 0 || studio.state() == QProcess::NotRunning; },
        15000));
    ASSERT_TRUE(wait_until([&] { return studio.canReadLine(); }, 2000));
    EXPECT_EQ(studio.readLine().toStdString(), c.want);
    studio.terminate();
    studio.waitForFinished(5000);
  }
}
