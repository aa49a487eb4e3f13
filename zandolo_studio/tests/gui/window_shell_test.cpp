/*
 * Checks the window's shell: menus, toolbar, panel titles, the split of the middle row, the open
 * dialog and quitting. The Window tests build a MainWindow in this process, drive it with keys or
 * dispatched messages, and use wait_until where an effect arrives through the event loop. The
 * StudioProcess tests start the binary as a child and read its exit code and streams. The action
 * table behind actions::rows() supplies much of the expected data, so a changed row changes what
 * these tests demand, while the wired set and the position of the Tools menu are kept by hand.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <set>
#include <sstream>

#include "action_icons.hpp"
#include "canvas_widget.hpp"
#include "main_window.hpp"
#include "window_fixtures.hpp"
#include "zandolo/studio/menu_bar.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo::studio;
using namespace zandolo::studio::window_test;

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString label_of(menu_bar::Action action) { return text(menu_bar::label(action)); }

/// Every text a person can see or hover in the window.
QStringList window_texts(const MainWindow& window) {
  QStringList texts{window.windowTitle(), window.status_text()};
  // findChildren walks the whole object tree and ignores visibility, so texts of hidden widgets
  // are collected as well.
  for (const auto* menu : window.menuBar()->findChildren<QMenu*>()) texts << menu->title();
  for (const auto* action : window.findChildren<QAction*>())
    texts << action->text() << action->toolTip();
  for (const auto* box : window.findChildren<QGroupBox*>()) texts << box->title();
  for (const auto* label : window.findChildren<QLabel*>()) texts << label->text();
  for (const auto* button : window.findChildren<QAbstractButton*>())
    texts << button->text() << button->toolTip();
  for (const auto* tree : window.findChildren<QTreeWidget*>()) {
    // The iterator wants a non-const tree, hence the cast; the loop only reads. It also visits
    // nested items, so details below a row are included.
    for (QTreeWidgetItemIterator item(const_cast<QTreeWidget*>(tree)); *item; ++item) {
      texts << (*item)->text(0) << (*item)->text(1);
    }
  }
  return texts;
}

// A failed ASSERT leaves only this helper, and the calling test carries on.
void expect_one_three_one(const QSplitter& row) {
  const QList<int> sizes = row.sizes();
  ASSERT_EQ(sizes.size(), 3);
  // The sum of the sizes is used instead of the row's width, because the splitter's handles take
  // part of that width. Sizes of 200, 600 and 200 give a share of 200; the two pixels of tolerance
  // absorb rounding to whole pixels.
  const double share = (sizes[0] + sizes[1] + sizes[2]) / 5.0;
  EXPECT_NEAR(sizes[0], share, 2.0);
  EXPECT_NEAR(sizes[1], 3 * share, 2.0);
  EXPECT_NEAR(sizes[2], share, 2.0);
}

}  // namespace

// Menus, their entries, keys and toolbar buttons are the action table's rows, in its order;
// a row whose behaviour is not wired yet is there but disabled.
TEST(Window, MenusAndToolbarComeFromTheActionTable) {
  std::ostringstream out;
  MainWindow window(out);
  // Kept by hand and checked both ways below: an action that becomes enabled in a fresh window
  // must be added here, and one that stops being enabled must be taken out.
  const std::set<actions::ActionId> wired = {actions::ActionId::New,
                                             actions::ActionId::Open,
                                             actions::ActionId::Save,
                                             actions::ActionId::SaveAs,
                                             actions::ActionId::Export,
                                             actions::ActionId::Quit,
                                             actions::ActionId::FitToTrack,
                                             actions::ActionId::ZoomIn,
                                             actions::ActionId::ZoomOut,
                                             actions::ActionId::ResetZoom,
                                             actions::ActionId::Hairlines,
                                             actions::ActionId::Hand,
                                             actions::ActionId::KeyboardShortcuts,
                                             actions::ActionId::About,
                                             actions::ActionId::Paste,
                                             actions::ActionId::Riders,
                                             actions::ActionId::Select,
                                             actions::ActionId::Line,
                                             actions::ActionId::Pencil,
                                             actions::ActionId::Eraser,
                                             actions::ActionId::Standard,
                                             actions::ActionId::Acceleration,
                                             actions::ActionId::Scenery,
                                             actions::ActionId::SnapToLineEnds};
  const QList<QAction*> bar = window.menuBar()->actions();
  // Must hold before the loop, which uses the same index for the menu bar and for the table.
  ASSERT_EQ(bar.size(), qsizetype(actions::menus().size()));
  for (qsizetype m = 0; m < bar.size(); ++m) {
    const actions::MenuRow& menu = actions::menus()[std::size_t(m)];
    EXPECT_EQ(bar[m]->text(), text(actions::marked_label(menu.label, menu.mnemonic)));
    ASSERT_NE(bar[m]->menu(), nullptr);
    QList<QAction*> entries = bar[m]->menu()->actions();
    // A menu lists its separators among its actions, and they would shift the positions compared
    // with the table.
    entries.removeIf([](const QAction* entry) { return entry->isSeparator(); });
    // Counts the entries matched so far. Rows of other menus are skipped without advancing it, so
    // entries must stand in the order of their rows.
    qsizetype i = 0;
    for (const actions::ActionRow& row : actions::rows()) {
      if (row.menu != menu.menu) continue;
      SCOPED_TRACE(std::string(row.label));
      ASSERT_LT(i, entries.size());
      QAction* entry = entries[i++];
      // Compares pointers: the menu must hold the very object that window.action() hands out, not
      // a second action with the same text.
      EXPECT_EQ(entry, window.action(row.id));
      EXPECT_EQ(shown_text(entry), text(row.label));
      EXPECT_EQ(entry->shortcuts(), key_sequences(row));
      for (const QKeySequence& keys : entry->shortcuts()) {
        // An empty sequence prints as an empty string and would pass the next check against an
        // empty shortcut slot.
        EXPECT_FALSE(keys.isEmpty());
        EXPECT_TRUE(keys.toString(QKeySequence::PortableText) == text(row.shortcuts[0]) ||
                    keys.toString(QKeySequence::PortableText) == text(row.shortcuts[1]));
      }
      EXPECT_TRUE(entry->toolTip().startsWith(text(row.tooltip)));
      EXPECT_EQ(entry->isCheckable(), row.checkable);
      EXPECT_EQ(entry->isChecked(), row.checked);
      EXPECT_FALSE(entry->icon().isNull());
      // Undo, Cut and the like wait for something to act on.
      EXPECT_EQ(entry->isEnabled(), wired.contains(row.id));
    }
    // The assertion inside the loop catches a missing entry; this one catches an extra entry that
    // has no row.
    EXPECT_EQ(i, entries.size());
  }
  for (const actions::ActionRow& row : actions::rows()) {
    // A row outside the menus has no action object at all. If such a row were marked for the
    // toolbar, it would put a null pointer into the wanted list below and fail the comparison.
    if (row.menu == actions::Menu::None) {
      EXPECT_EQ(window.action(row.id), nullptr);
    } else if (!row.icon.starts_with("zandolo-line-")) {
      EXPECT_TRUE(has_bundled_icon(row.icon)) << row.icon;
    }
  }
  QList<QAction*> buttons;
  for (const auto* button : window.findChildren<QToolButton*>()) {
    // Counts only buttons that carry an action and sit directly in a group box; a button nested
    // one widget deeper would be missed.
    if (button->defaultAction() != nullptr && button->parentWidget()->inherits("QGroupBox"))
      buttons << button->defaultAction();
  }
  QList<QAction*> want;
  for (const actions::ActionRow& row : actions::rows()) {
    if (row.toolbar) want << window.action(row.id);
  }
  EXPECT_EQ(buttons, want);
}

// Alt and a menu's letter open it; F1 lists every key of the table.
TEST(Window, AltOpensMenusAndF1ListsEveryKey) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  // Qt matches a window's shortcuts only while that window is active, so keys sent earlier could
  // go unanswered.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The index is the menu's place in the bar; the next line stops the test if the menus are
  // reordered.
  QMenu* tools = window.menuBar()->actions()[3]->menu();
  ASSERT_EQ(shown_text(tools->menuAction()), u"Tools"_s);
  QTest::keyClick(&window, Qt::Key_T, Qt::AltModifier);
  ASSERT_TRUE(wait_until([&] { return tools->isVisible(); }));
  // An open menu grabs the keyboard, so it has to be gone before F1 is sent.
  tools->close();
  ASSERT_TRUE(wait_until([&] { return !tools->isVisible(); }));

  QTest::keyClick(&window, Qt::Key_F1);
  QDialog* dialog = nullptr;
  ASSERT_TRUE(wait_until([&] { return (dialog = window.findChild<QDialog*>()) != nullptr; }));
  EXPECT_EQ(dialog->windowTitle(), u"Keyboard Shortcuts"_s);
  QString listed;
  // All labels are joined into one text, so the checks prove that keys and tooltips are listed,
  // not that they stand side by side.
  for (const auto* label : dialog->findChildren<QLabel*>()) listed += label->text();
  for (const actions::ActionRow& row : actions::rows()) {
    // The labels hold HTML, so the expected text is escaped too: a "<" has to be looked for as
    // "&lt;".
    const QString keys = text(actions::keys_text(row)).toHtmlEscaped();
    if (keys.isEmpty()) continue;
    EXPECT_TRUE(listed.contains(keys)) << keys.toStdString();
    EXPECT_TRUE(listed.contains(text(row.tooltip).toHtmlEscaped())) << row.tooltip;
  }
  dialog->close();
}

TEST(Window, ShowsTheFourPanelTitlesAndNoneOfTheOtherLabels) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  ASSERT_TRUE(wait_until([&] { return window.isVisible(); }));
  EXPECT_EQ(window.size(), QSize(1024, 768));
  // "[*]" is Qt's placeholder for the modified mark, and windowTitle() returns it unreplaced.
  EXPECT_EQ(window.windowTitle(), u"Zandolo Studio[*]"_s);

  QStringList titles;
  for (const auto* box : window.findChildren<QGroupBox*>()) {
    if (box->isVisible()) titles << box->title();
  }
  titles.sort();
  EXPECT_EQ(titles,
            (QStringList{u"Inspector"_s, u"Timeline"_s, u"Toolbar"_s, u"Working Directory"_s}));

  // Empty, then with a track in every panel.
  QStringList texts = window_texts(window);
  QTemporaryDir dir;
  window.open_file(write_file(dir, u"hill.json"_s, hill_json));
  ASSERT_TRUE(wait_until([&] { return !window.application().loading(); }));
  // loading() also turns false after a failed load, so the line count proves that the track is
  // really there.
  ASSERT_EQ(window.application().state().track.solid_lines.size(), 3u);
  texts << window_texts(window);
  std::set<menu_bar::Action> offered = {menu_bar::Action::File, menu_bar::Action::View};
  for (const actions::ActionRow& row : actions::rows()) {
    if (row.menu_action) offered.insert(*row.menu_action);
  }
  // Relies on the enum's values running from zero to action_count - 1 without gaps.
  for (std::size_t value = 0; value < menu_bar::action_count; ++value) {
    const auto action = static_cast<menu_bar::Action>(value);
    if (offered.contains(action)) continue;
    for (const QString& text : texts) {
      // Matches substrings, also in the status line and inspector values, so a new title in the
      // fixture track can trip it.
      EXPECT_FALSE(text.contains(label_of(action))) << text.toStdString();
    }
  }
}

TEST(Window, MiddleRowKeepsOneThreeOneWhenResized) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  ASSERT_TRUE(wait_until([&] { return window.middle_row()->width() > 0; }));
  expect_one_three_one(*window.middle_row());
  const int canvas_before = window.canvas()->width();
  const int panel_before = window.middle_row()->sizes()[0];
  const int strip_height = window.findChildren<QGroupBox*>()[0]->height();

  window.resize(1524, 900);
  ASSERT_TRUE(wait_until([&] { return window.width() == 1524; }));
  QCoreApplication::processEvents();
  expect_one_three_one(*window.middle_row());
  // The window grew from 1024 to 1524 pixels. The 500 extra split into five shares of 100: three
  // for the canvas, one for each side panel.
  EXPECT_NEAR(window.canvas()->width() - canvas_before, 300, 3);
  EXPECT_NEAR(window.middle_row()->sizes()[0] - panel_before, 100, 3);
  EXPECT_EQ(window.findChildren<QGroupBox*>()[0]->height(), strip_height);

  // Shrinking tests minimum widths: a side panel that insisted on more than about 160 pixels, a
  // fifth of 800, would break the ratio.
  window.resize(800, 600);
  ASSERT_TRUE(wait_until([&] { return window.width() == 800; }));
  QCoreApplication::processEvents();
  expect_one_three_one(*window.middle_row());
}

TEST(Window, OpenShowsTheTrackDialogAndCancelChangesNothing) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  // The dispatch has to return while the dialog is open; a dialog run in its own nested event loop
  // would hold the test here.
  window.dispatch(message::MenuBar{{menu_bar::Action::Open}});
  auto* dialog = window.findChild<QFileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(window.application().loading());  // the window is live while the user chooses
  EXPECT_EQ(dialog->windowTitle(), u"Choose a track file..."_s);
  EXPECT_EQ(dialog->nameFilters(),
            (QStringList{u".json (Zandolo browser edition) (*.json)"_s, u".trk (Morvane) (*.trk)"_s,
                         u"All tracks (*.trk *.json)"_s}));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  dialog->reject();
  // findChild also finds hidden dialogs, so a null result means that the dialog was deleted, not
  // merely closed.
  ASSERT_TRUE(wait_until([&] { return window.findChild<QFileDialog*>() == nullptr; }));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(window.application().state(), ZandoloApplicationState::create());
  // The dialog saves its last folder as it closes; the studio keeps no settings file.
  const QSettings qt_settings(QSettings::UserScope, u"QtProject"_s);
  // Needs a configuration folder without this file: one left there by another Qt program fails the
  // check too.
  EXPECT_FALSE(QFileInfo::exists(qt_settings.fileName())) << qt_settings.fileName().toStdString();
}

TEST(Window, QuitEndsTheEventLoopWithZero) {
  std::ostringstream out;
  MainWindow window(out);
  window.show();
  // Queued so that Quit arrives once exec() is running; sent earlier, there would be no loop to
  // end.
  QTimer::singleShot(0, &window,
                     [&] { window.dispatch(message::MenuBar{{menu_bar::Action::Quit}}); });
  // Exit code 7 tells the timeout from a real quit. With the window as context the timer dies with
  // it and cannot end the loop of a later test.
  QTimer::singleShot(5000, &window, [] { QCoreApplication::exit(7); });  // a hang fails, not stalls
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(out.str(), "");
}

// The binary itself, as a person starts it.
TEST(StudioProcess, CtrlQExitsZeroAndPrintsNothing) {
  if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) GTEST_SKIP() << "xdotool is missing";
  QProcess studio;
  // Without a runtime folder Qt warns while it starts; a studio that did start still says nothing.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(u"XDG_RUNTIME_DIR"_s);
  studio.setProcessEnvironment(environment);
  studio.start(QStringLiteral(ZANDOLO_STUDIO_BINARY), {});
  ASSERT_TRUE(studio.waitForStarted());
  // Wait for the window to be mapped, then press the standard Quit keys in it.
  const bool mapped = press_keys_in_window(studio, u"ctrl+q"_s);
  // The assertion below leaves the test at once, so the child is killed first.
  if (!mapped) studio.kill();
  ASSERT_TRUE(mapped);
  if (!studio.waitForFinished(10000)) studio.kill();
  EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(studio.exitCode(), 0);
  EXPECT_EQ(studio.readAllStandardOutput(), QByteArray());
  EXPECT_EQ(studio.readAllStandardError().toStdString(), "");
}

TEST(StudioProcess, NoDisplayPrintsOneErrorLineAndExitsOne) {
  QProcess studio;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Overrides an inherited platform such as offscreen, which needs no display and would let the
  // studio start.
  environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
  environment.insert(u"DISPLAY"_s, u":999"_s);
  studio.setProcessEnvironment(environment);
  studio.start(QStringLiteral(ZANDOLO_STUDIO_BINARY), {});
  ASSERT_TRUE(studio.waitForFinished(10000));
  EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit);  // not an abort
  EXPECT_EQ(studio.exitCode(), 1);
  EXPECT_EQ(studio.readAllStandardOutput(), QByteArray());
  const QByteArray error = studio.readAllStandardError();
  EXPECT_TRUE(error.startsWith("Error: ")) << error.toStdString();
  EXPECT_TRUE(error.endsWith('\n'));
  // Together with the check for a final newline, a count of one means that exactly one line was
  // printed.
  EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
}
