/*
 * Exports a small fixture track through a real main window, once by way of the save dialog and
 * once by dispatching the message directly. Both tests load the track from a temporary directory
 * first, then pump the event loop with wait_until until the loading or exporting flag drops. Only
 * then are the outcomes compared, in the status bar and in the stream handed to the window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <sstream>

#include "main_window.hpp"
#include "window_fixtures.hpp"
#include "zandolo/track_io/load.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo::studio;
using namespace zandolo::studio::window_test;

// Export is offered once a track is loaded, asks for the name in a save dialog that keeps
// the window live, writes on a worker and says what the format could not hold.
TEST(WindowExport, WritesTheLoadedTrackAndNamesItsLosses) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  EXPECT_FALSE(window.action(actions::ActionId::Export)->isEnabled());
  QTemporaryDir dir;
  window.open_file(write_file(dir, u"hill.json"_s, hill_json));
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  ASSERT_TRUE(window.action(actions::ActionId::Export)->isEnabled());

  window.action(actions::ActionId::Export)->trigger();
  QFileDialog* dialog = nullptr;
  // The pointer is fetched again on each pass, and the assert ends the test before a null dialog
  // could be used below.
  ASSERT_TRUE(wait_until([&] {
    dialog = window.findChild<QFileDialog*>();
    return dialog != nullptr && dialog->isVisible();
  }));
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters().size(), 2);
  EXPECT_TRUE(window.isEnabled());  // the event loop runs on while the user chooses
  const QString target = dir.filePath(u"hill.trk"_s);
  dialog->selectNameFilter(dialog->nameFilters()[1]);
  dialog->selectFile(target);
  // The cast is needed because QFileDialog declares accept() protected, while QDialog has it
  // public.
  static_cast<QDialog*>(dialog)->accept();  // as the Save button does
  ASSERT_TRUE(wait_until([&] { return !window.application().exporting(); }));

  // The status bar shows the first loss and counts the rest: four losses give one text and "3
  // more", while the stream lists all four.
  EXPECT_EQ(window.status_text(),
            u"Exported hill.trk: the .trk format has no title; dropped (and 3 more)"_s);
  EXPECT_EQ(out.str(),
            "Exported hill.trk: the .trk format has no title; dropped | the .trk format has no "
            "artist; dropped | the .trk format has no duration; dropped | the .trk format has no "
            "layers; 1 layer dropped\n");
  const auto written = zandolo::track_io::load_track_file(QFile::encodeName(target).toStdString());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->track.solid_lines, window.application().state().track.solid_lines);
  EXPECT_TRUE(window.action(actions::ActionId::Export)->isEnabled());
}

TEST(WindowExport, AFailedWriteShowsItsLine) {
  std::ostringstream out;
  MainWindow window(out);
  QTemporaryDir dir;
  window.open_file(write_file(dir, u"hill.json"_s, hill_json));
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  // Nothing creates the "gone" directory, so the write cannot open its target; the message names
  // just the file, not its path.
  window.dispatch(message::ExportTrackFile{dir.filePath(u"gone/hill.json"_s).toStdString()});
  ASSERT_TRUE(wait_until([&] { return !window.application().exporting(); }));
  EXPECT_EQ(window.status_text(), u"Export failed: hill.json: entity not found"_s);
  EXPECT_EQ(out.str(), "Export failed: hill.json: entity not found\n");
}
