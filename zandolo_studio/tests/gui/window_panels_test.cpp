#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "canvas_widget.hpp"
#include "elided_item_delegate.hpp"
#include "elided_label.hpp"
#include "main_window.hpp"
#include "overview_widget.hpp"
#include "window_fixtures.hpp"
#include "working_directory.hpp"
#include "zandolo/studio/overview.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo::studio;
using namespace zandolo::studio::window_test;
namespace canvas = zandolo::canvas;

namespace {

/// Processor time the calling (UI) thread has used, in milliseconds: a freeze shows here
/// whatever else the machine is doing.
double ui_thread_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// Runs the event loop until `done` holds; returns the longest the UI thread worked at a
/// stretch, in processor milliseconds, or a negative number when `done` never held.
double longest_stall_until(const std::function<bool()>& done, int timeout_ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  double longest = 0.0;
  while (!done()) {
    if (clock.elapsed() > timeout_ms) return -1.0;
    const double start = ui_thread_ms();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    longest = std::max(longest, ui_thread_ms() - start);
    QThread::msleep(5);
  }
  const double start = ui_thread_ms();
  QCoreApplication::processEvents();  // what the last message left to lay out and paint
  return std::max(longest, ui_thread_ms() - start);
}

void open_and_wait(MainWindow& window, const QString& path) {
  window.open_file(path);
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }, 30000));
}

QStringList listed(const MainWindow& window) {
  QStringList names;
  const DirectoryModel* model = window.directory_model();
  for (int row = 0; row < model->rowCount(); ++row) names << model->index(row).data().toString();
  return names;
}

std::string raw(const QString& path) { return QFile::encodeName(path).toStdString(); }

void write_raw(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(WindowPanels, OverviewClickMovesTheViewAndAPanOnlyMovesItsRectangle) {
  QTemporaryDir dir;
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  open_and_wait(window, write_file(dir, u"hill.json"_s, hill_json));
  OverviewWidget* overview = window.overview();
  ASSERT_TRUE(wait_until([&] { return overview->picture_ready(); }));
  QSignalSpy redrawn(overview, &OverviewWidget::redrawn);

  // A click centres the canvas on the track point under it, at the same zoom.
  const double zoom = window.canvas()->state().zoom;
  const QPoint click(overview->width() / 4, overview->height() / 3);
  QTest::mouseClick(overview, Qt::LeftButton, {}, click);
  const canvas::Point want =
      overview::track_point(overview->picture_view(), {double(click.x()), double(click.y())});
  EXPECT_NEAR(window.canvas()->state().position.x, want.x, 1e-9);
  EXPECT_NEAR(window.canvas()->state().position.y, want.y, 1e-9);
  EXPECT_EQ(window.canvas()->state().zoom, zoom);
  EXPECT_NEAR(overview->view_rect().center().x(), click.x(), 1e-6);
  EXPECT_NEAR(overview->view_rect().center().y(), click.y(), 1e-6);

  // A drag follows the cursor.
  const QPoint to(overview->width() * 3 / 4, overview->height() / 2);
  QTest::mousePress(overview, Qt::LeftButton, {}, click);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), overview->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(overview, &move);
  QTest::mouseRelease(overview, Qt::LeftButton, {}, to);
  EXPECT_NEAR(overview->view_rect().center().x(), to.x(), 1e-6);

  // Pans and zooms move the rectangle; the picture is not drawn again.
  window.canvas()->zoom_in();
  window.canvas()->set_camera({40, 10}, 1.0);
  wait_until([] { return false; }, 100);
  EXPECT_EQ(redrawn.count(), 0);
  EXPECT_TRUE(overview->picture_ready());
  EXPECT_EQ(out.str(), "");
}

TEST(WindowPanels, InspectorValuesFitBesideTheScrollbarAndTooltipsKeepLines) {
  QTemporaryDir dir;
  std::ostringstream out;
  MainWindow window(out);
  window.resize(900, 360);  // too low for the facts: the scrollbar comes up
  window.show();
  const std::string json = R"({"version": "6.2", "label": ")" + std::string(150, 'w') +
                           R"(", "description": "Ride down\nthen jump",
      "lines": [{"id": 1, "type": 0, "x1": 0, "y1": 0, "x2": 9, "y2": 9}]})";
  open_and_wait(window, write_file(dir, u"long.json"_s, json));
  QTreeWidget* tree = window.inspector();
  ASSERT_TRUE(wait_until([&] { return tree->verticalScrollBar()->isVisible(); }));
  const auto row = [&](const QString& label) {
    const QList<QTreeWidgetItem*> found = tree->findItems(label, Qt::MatchExactly);
    return found.size() == 1 ? found[0] : nullptr;
  };
  QTreeWidgetItem* title = row(u"Title"_s);
  ASSERT_NE(title, nullptr);
  const auto* delegate = dynamic_cast<const ElidedItemDelegate*>(tree->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  const QModelIndex value = tree->indexFromItem(title, 1);
  const QString shown = delegate->shown_text(value);
  EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
  EXPECT_LE(tree->visualRect(value).left() + tree->fontMetrics().horizontalAdvance(shown),
            tree->viewport()->width());
  // The whole value, with chances to wrap a run that has no spaces.
  EXPECT_EQ(title->toolTip(1).remove(QChar(0x200B)), u"<p>"_s + QString(150, u'w') + u"</p>"_s);

  QTreeWidgetItem* description = row(u"Description"_s);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->text(1), u"Ride down\\nthen jump"_s);
  EXPECT_EQ(description->toolTip(1), u"<p>Ride down<br>then jump</p>"_s);
}

TEST(WindowPanels, StatusSaysLoadingNamesTheFailedFileAndASuccessReplacesIt) {
  QTemporaryDir dir;
  const QString slow = dir.filePath(u"slow.json"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(slow).constData(), 0600), 0);
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  window.open_file(slow);
  EXPECT_EQ(window.status_text(), u"Loading slow.json…"_s);

  // A later open supersedes it: its failure names the file, standard output keeps the line.
  open_and_wait(window, write_file(dir, u"x.trk"_s, "nope"));
  EXPECT_EQ(window.status_text(), u"x.trk is not a .trk track: it does not start as one"_s);
  EXPECT_EQ(out.str(),
            "Parse error occurred on load: TrkParsing(InvalidMagicNumber(\"[6E, 6F, 70, 65]\"))\n");
  open_and_wait(window, write_file(dir, u"hill.json"_s, hill_json));
  EXPECT_TRUE(window.status_text().startsWith(u"hill.json — 4 lines, loaded in "_s))
      << window.status_text().toStdString();

  // A line longer than the bar is cut on screen, whole in the tooltip.
  const QString long_name = QString(200, u'n') + u".trk"_s;
  open_and_wait(window, write_file(dir, long_name, "nope"));
  EXPECT_EQ(window.status_text(), long_name + u" is not a .trk track: it does not start as one"_s);
  EXPECT_TRUE(window.status_line()->text().endsWith(u'…'))
      << window.status_line()->text().toStdString();
  EXPECT_LE(window.status_line()->fontMetrics().horizontalAdvance(window.status_line()->text()),
            window.status_line()->width());
  // The tooltip has the whole sentence, then the exact line printed on standard output.
  EXPECT_EQ(
      window.status_line()->toolTip(),
      window.status_text() +
          u"\nParse error occurred on load: TrkParsing(InvalidMagicNumber(\"[6E, 6F, 70, 65]\"))"_s);

  // The superseded read stops by itself; should it still wait, a writer that leaves ends it.
  const int pipe = ::open(QFile::encodeName(slow).constData(), O_WRONLY | O_NONBLOCK);
  if (pipe >= 0) ::close(pipe);
}

TEST(WindowPanels, HugeTextsAndListsKeepTheUiThreadFree) {
  QTemporaryDir dir;
  // A 50 MB title, and a million layers with 300,000 riders and 100,000 folders.
  std::string big_text =
      R"({"version": "6.2", "label": ")" + std::string(50'000'000, 't') +
      R"(", "lines": [{"id": 1, "type": 0, "x1": 0, "y1": 0, "x2": 9, "y2": 9}]})";
  std::string many = R"({"version": "6.2", "riders": [)";
  for (int i = 0; i < 300'000; ++i)
    many += R"({"startPosition": {"x": 0, "y": 0}, "startVelocity": {"x": 0, "y": 0}},)";
  many.back() = ']';
  many += R"(, "layers": [)";
  for (int i = 0; i < 1'000'000; ++i)
    many += R"({"id": )" + std::to_string(i) + R"(, "name": "L", "visible": true},)";
  for (int i = 0; i < 100'000; ++i)
    many += R"({"id": )" + std::to_string(2'000'000 + i) +
            R"(, "name": "F", "visible": true, "size": 1},)";
  many.back() = ']';
  many += '}';
  const QString files[] = {write_file(dir, u"big_text.json"_s, big_text),
                           write_file(dir, u"many.json"_s, many)};
  big_text = {};
  many = {};

  std::ostringstream out;
  MainWindow window(out);
  window.show();
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const double start = ui_thread_ms();
    window.open_file(file);
    const double opening = ui_thread_ms() - start;
    const double longest = longest_stall_until([&] { return !window.application().loading(); });
    ASSERT_GE(longest, 0.0);
    ASSERT_EQ(out.str(), "");
    EXPECT_LT(std::max(longest, opening), 100.0)
        << "longest " << longest << ", opening " << opening;
    EXPECT_LT(window.inspector()->topLevelItemCount(), 1000);
  }
  const QList<QTreeWidgetItem*> layers =
      window.inspector()->findItems(u"Layers"_s, Qt::MatchExactly);
  ASSERT_EQ(layers.size(), 1);
  EXPECT_EQ(layers[0]->text(1), u"1,000,000"_s);
}

TEST(WindowPanels, WorkingDirectoryListsExactExtensionsAndKeepsRawNames) {
  QTemporaryDir dir;
  for (const auto* name : {"a.trk", "x.JSON", "y.Trk", "notes.txt", ".hidden.trk"})
    write_file(dir, QString::fromUtf8(name), "TRK");
  const QString b = write_file(dir, u"b.json"_s, hill_json);
  QDir(dir.path()).mkdir(u"sub"_s);
  const std::string folder = raw(dir.path());
  write_raw(folder + "/\xE2\x80\xAEnosj.json", hill_json);  // U+202E would show it reversed
  const std::string bad = folder + "/bad\xFF.json";         // not UTF-8
  write_raw(bad, hill_json);

  std::ostringstream out;
  MainWindow window(out);
  window.show();
  window.directory_panel()->show_folder(folder);
  const QStringList want{
      u".."_s, u"sub"_s, u"a.trk"_s, u"b.json"_s, u"bad\uFFFD.json"_s, u"\\u{202e}nosj.json"_s};
  ASSERT_TRUE(wait_until([&] { return listed(window) == want; }))
      << listed(window).join(u' ').toStdString();

  // The name that is not UTF-8 opens by its bytes, from the list and from a decoded path alike.
  QListView* view = window.working_directory();
  view->setCurrentIndex(window.directory_model()->index_of("bad\xFF.json"));
  emit view->activated(view->currentIndex());
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  EXPECT_EQ(window.application().track_path(), bad);
  EXPECT_EQ(window.application().state().track.solid_lines.size(), 3u);
  EXPECT_EQ(raw_path(QFile::decodeName(QByteArray::fromStdString(bad))), bad);

  // An open from elsewhere (the dialog, a drop) moves the highlight to that file.
  open_and_wait(window, b);
  const QModelIndex row = window.directory_model()->index_of("b.json");
  EXPECT_TRUE(row.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(window.directory_model()->index_of("bad\xFF.json").data(Qt::FontRole).isValid());
  EXPECT_EQ(view->currentIndex(), row);

  // A file appearing relists the folder; the row the user is on stays.
  view->setCurrentIndex(window.directory_model()->index_of("a.trk"));
  write_file(dir, u"c.trk"_s, "TRK");
  ASSERT_TRUE(wait_until([&] { return window.directory_model()->index_of("c.trk").isValid(); }));
  EXPECT_EQ(view->currentIndex(), window.directory_model()->index_of("a.trk"));
  EXPECT_EQ(out.str(), "");
}

TEST(WindowPanels, WorkingDirectoryFollowsItsFolderAwayAndBack) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(u"tracks"_s);
  write_file(dir, u"tracks/a.trk"_s, "TRK");
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  window.directory_panel()->show_folder(raw(folder));
  ASSERT_TRUE(wait_until([&] { return listed(window) == QStringList{u".."_s, u"a.trk"_s}; }));

  ASSERT_TRUE(QDir(folder).removeRecursively());
  ASSERT_TRUE(wait_until([&] { return listed(window) == QStringList{u".."_s}; }))
      << listed(window).join(u' ').toStdString();
  EXPECT_TRUE(window.directory_panel()->problem_note()->isVisible());
  EXPECT_EQ(window.directory_panel()->problem_note()->text(), u"This folder no longer exists."_s);

  write_file(dir, u"tracks/b.json"_s, hill_json);
  ASSERT_TRUE(wait_until([&] {
    return listed(window) == QStringList{u".."_s, u"b.json"_s};
  })) << listed(window).join(u' ').toStdString();
  EXPECT_FALSE(window.directory_panel()->problem_note()->isVisible());

  // A folder that cannot be read says so and keeps "..".
  window.directory_panel()->show_folder(raw(write_file(dir, u"plain.trk"_s, "TRK")));
  ASSERT_TRUE(wait_until([&] { return !window.directory_panel()->problem_note()->isHidden(); }));
  EXPECT_TRUE(window.directory_panel()->problem_note()->text().startsWith(
      u"This folder cannot be read: "_s));
  EXPECT_EQ(listed(window), QStringList{u".."_s});

  // Fifty thousand names cost the UI thread one model reset.
  const std::string crowded = raw(dir.filePath(u"crowded"_s));
  std::filesystem::create_directory(crowded);
  for (int i = 0; i < 50'000; ++i) write_raw(crowded + "/t" + std::to_string(i) + ".trk", "");
  window.directory_panel()->show_folder(crowded);
  const double longest =
      longest_stall_until([&] { return window.directory_model()->rowCount() == 50'001; });
  EXPECT_GE(longest, 0.0);
  EXPECT_LT(longest, 100.0);
}
