/*
 * Exercises editing through the real main window: shortcuts, mouse drags and menu actions go in,
 * and results are read from the application's edits, the text of the Undo action, the inspector
 * and the overview. A fixture opens the example track and returns once its lines are on the canvas
 * and fitted, or stays on the empty track when given no path. Edits are checked right after the
 * input, while inspector facts and the overview picture catch up later and are waited for.
 * Snapshots taken before and after a series of edits show that undo and redo restore the track.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>
#include <sstream>

#include "canvas_widget.hpp"
#include "inspector_fields.hpp"
#include "inspector_panel.hpp"
#include "main_window.hpp"
#include "overview_widget.hpp"
#include "tool_controller.hpp"
#include "window_fixtures.hpp"
#include "zandolo/format_core/same_track.hpp"
#include "zandolo/studio/overview.hpp"
#include "zandolo/studio/tools.hpp"

using namespace Qt::StringLiterals;
using namespace zandolo;
using namespace zandolo::studio;
using namespace zandolo::studio::window_test;
using actions::ActionId;

namespace {

/// The example track, opened in a shown, active window and fitted into view.
struct Studio {
  // Must come before the window, which is built with a reference to it and has to be destroyed
  // first.
  std::ostringstream out;
  MainWindow window{out};
  CanvasWidget* canvas = nullptr;

  explicit Studio(const QString& path = QStringLiteral(ZANDOLO_EXAMPLE_TRK)) {
    window.resize(1280, 900);
    window.show();
    // These are EXPECT and not ASSERT because fatal assertions cannot be used in a constructor. A
    // wait that fails marks the test as failed, but the setup carries on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // The tests pick tools by shortcut, and shortcuts are matched only in an active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    canvas = window.canvas();
    // An empty path keeps the window on its initial empty track; there is no load to wait for and
    // nothing to fit.
    if (path.isEmpty()) return;
    window.open_file(path);
    EXPECT_TRUE(wait_until([&] { return !window.application().loading(); }));
    // The end of loading is not enough: the canvas must hold the new lines before the view is
    // fitted, since the tests aim at pixels computed from that view.
    EXPECT_TRUE(wait_until([&] { return canvas->lines_current(); }));
    canvas->fit_to_track();
  }
  const Application& app() const { return window.application(); }
  // Counts the lines of the edited document. The lists stored in the track do not include lines
  // drawn since, so their sizes would be wrong here.
  std::size_t lines() const { return app().edits().line_count(); }
  // Ampersands mark the mnemonic letter in menu texts and are dropped, so tests can compare with
  // plain words such as "Undo Draw line".
  QString undo_text() const { return window.action(ActionId::Undo)->text().remove(u'&'); }
  void pick(ActionId id) { window.action(id)->trigger(); }
  void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
            Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent event(type, at, canvas->mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(canvas, &event);
  }
  void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}, int steps = 20) {
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    // With `steps` 0 no move is sent and the call is a click, which is how the tests select a
    // single line.
    for (int i = 1; i <= steps; ++i)
      send(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::NoButton,
           Qt::LeftButton, modifiers);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
  }
  QPointF pixel(canvas::Point track) const {
    // The window's layout decides the canvas size, so it is read at each call and not assumed.
    const canvas::Point p =
        tools::pixel_of(canvas->state(), track, canvas->width(), canvas->height());
    return {p.x, p.y};
  }
  QPointF centre() const { return {canvas->width() * 0.5, canvas->height() * 0.5}; }
};

}  // namespace

TEST(WindowEdit, EachToolChangesTheExampleAsOneStep) {
  Studio studio;
  const std::size_t opened = studio.lines();
  // The eraser and the band below need lines to work on; with a nearly empty example their checks
  // would mean little.
  ASSERT_GT(opened, 100u);
  EXPECT_FALSE(studio.window.action(ActionId::Undo)->isEnabled());
  EXPECT_TRUE(studio.window.action(ActionId::Hand)->isChecked());

  // Hand, the default: a left drag pans and edits nothing.
  const canvas::Point before = studio.canvas->state().position;
  studio.drag(studio.centre(), studio.centre() + QPointF(40, 0));
  EXPECT_NE(studio.canvas->state().position, before);
  // The view moved but the line count did not, so panning is no edit. The four undos at the end
  // rely on that.
  EXPECT_EQ(studio.lines(), opened);

  QTest::keyClick(&studio.window, Qt::Key_L);
  ASSERT_TRUE(studio.window.action(ActionId::Line)->isChecked());
  QTest::keyClick(&studio.window, Qt::Key_2);
  studio.drag({30, 30}, {90, 50});
  EXPECT_EQ(studio.lines(), opened + 1);
  EXPECT_EQ(studio.undo_text(), u"Undo Draw line"_s);

  QTest::keyClick(&studio.window, Qt::Key_P);
  studio.drag({30, 60}, {130, 90});
  // Takes off the one line drawn before, leaving those of the pencil stroke. A stroke adds many
  // lines but is a single undo step, whose text names their number.
  const std::size_t drawn = studio.lines() - opened - 1;
  EXPECT_GT(drawn, 5u);
  EXPECT_EQ(studio.undo_text(), u"Undo Draw %1 lines"_s.arg(drawn));

  // The eraser across the middle of the track takes many lines in one step.
  QTest::keyClick(&studio.window, Qt::Key_E);
  const std::size_t before_erase = studio.lines();
  const double y = studio.centre().y();
  studio.drag({0, y}, {double(studio.canvas->width() - 1), y}, {}, 60);
  // How many lines lie under the eraser depends on the example, so the number is measured and then
  // compared with the one in the undo text.
  const std::size_t erased = before_erase - studio.lines();
  EXPECT_GT(erased, 0u);
  EXPECT_EQ(studio.undo_text(), u"Undo Erase %1 lines"_s.arg(erased));

  // Select: a band over the whole canvas, then Delete.
  QTest::keyClick(&studio.window, Qt::Key_S);
  studio.drag({1, 1}, {double(studio.canvas->width() - 2), double(studio.canvas->height() - 2)});
  const std::size_t selected = studio.app().edits().selected_count();
  EXPECT_GT(selected, 0u);
  EXPECT_TRUE(studio.window.action(ActionId::Delete)->isEnabled());
  QTest::keyClick(&studio.window, Qt::Key_Delete);
  // Delete must remove exactly the selected lines and no others.
  EXPECT_EQ(studio.lines(), before_erase - erased - selected);

  // Undo all the way back.
  for (int i = 0; i < 4; ++i) studio.pick(ActionId::Undo);
  EXPECT_EQ(studio.lines(), opened);
  EXPECT_FALSE(studio.window.action(ActionId::Undo)->isEnabled());
}

TEST(WindowEdit, UndoToTheStartGivesTheOpenedTrackAndRedoTheEditedOne) {
  Studio studio;
  // A copy taken before the first edit; later edits do not reach it.
  const format_core::Track opened = studio.app().snapshot();
  // The eraser down across a line in the middle of the run.
  QTest::keyClick(&studio.window, Qt::Key_E);
  const auto& solid = studio.app().state().track.solid_lines;
  const format_core::SolidLine& middle = solid[solid.size() / 2];
  // Aims at the midpoint of the middle stored line, then cuts down through it from 20 pixels above
  // to 20 below.
  const QPointF through = studio.pixel({(middle.x1 + middle.x2) / 2, (middle.y1 + middle.y2) / 2});
  studio.drag(through - QPointF(0, 20), through + QPointF(0, 20));
  EXPECT_TRUE(studio.undo_text().startsWith(u"Undo Erase"_s)) << studio.undo_text().toStdString();

  // Select one line with a click, then move, nudge and flip it, then copy and paste it.
  QTest::keyClick(&studio.window, Qt::Key_S);
  const auto& track = studio.app().state().track;
  const format_core::SolidLine& first = track.solid_lines.front();
  const QPointF on_line = studio.pixel({(first.x1 + first.x2) / 2, (first.y1 + first.y2) / 2});
  studio.drag(on_line, on_line, {}, 0);
  // Guards the steps that follow: had the click missed, or had the eraser taken this line, the
  // move below would have nothing to act on.
  ASSERT_EQ(studio.app().edits().selected_count(), 1u);
  studio.drag(on_line, on_line + QPointF(25, 15));
  EXPECT_EQ(studio.undo_text(), u"Undo Move 1 line"_s);
  const std::size_t history = studio.app().edits().history_size();
  QTest::keyClick(studio.canvas, Qt::Key_Right);
  // The nudge must be a step of its own and not be merged into the drag before it, so the history
  // has to grow by exactly one.
  EXPECT_EQ(studio.app().edits().history_size(), history + 1);
  QTest::keyClick(&studio.window, Qt::Key_F);
  EXPECT_TRUE(studio.undo_text().startsWith(u"Undo Flip"_s)) << studio.undo_text().toStdString();
  studio.pick(ActionId::Copy);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(u"\"lines\""_s));
  studio.send(QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::NoButton);
  studio.pick(ActionId::Paste);
  EXPECT_TRUE(studio.undo_text().startsWith(u"Undo Paste"_s)) << studio.undo_text().toStdString();
  // A band selection, then Delete, then Cut of another.
  studio.drag({1, 1}, {200, 200});
  studio.pick(ActionId::Delete);
  EXPECT_TRUE(studio.undo_text().startsWith(u"Undo Delete"_s)) << studio.undo_text().toStdString();
  const format_core::Track edited = studio.app().snapshot();
  // Without a real difference between the two snapshots, the undo and redo comparisons would pass
  // without proving anything.
  ASSERT_FALSE(format_core::same_track(edited, opened));

  int steps = 0;
  while (studio.window.action(ActionId::Undo)->isEnabled()) {
    studio.pick(ActionId::Undo);
    ++steps;
  }
  // At least six: erase, move, nudge, flip, paste and delete. The loop runs until Undo is
  // disabled, so the comparison is made at the very start of the history.
  EXPECT_GE(steps, 6);
  EXPECT_TRUE(format_core::same_track(studio.app().snapshot(), opened));
  while (studio.window.action(ActionId::Redo)->isEnabled()) studio.pick(ActionId::Redo);
  // Taking snapshots in between must not disturb the redo steps: replaying them has to give the
  // edited track again.
  EXPECT_TRUE(format_core::same_track(studio.app().snapshot(), edited));
}

TEST(WindowEdit, InspectorEditsTheSelectedLineAndTheTrackTexts) {
  Studio studio;
  QTest::keyClick(&studio.window, Qt::Key_S);
  // A reference to the live track, so the title and offset checks below see later edits and undos
  // without fetching it again.
  const auto& track = studio.app().state().track;
  const format_core::SolidLine& first = track.solid_lines.front();
  const QPointF on_line = studio.pixel({(first.x1 + first.x2) / 2, (first.y1 + first.y2) / 2});
  studio.drag(on_line, on_line, {}, 0);
  InspectorFields* fields = studio.window.inspector_panel()->fields();
  ASSERT_TRUE(fields->multiplier_field()->isVisible());
  EXPECT_TRUE(fields->selection_summary()->text().startsWith(u"Standard line"_s));

  fields->multiplier_field()->setText(u"2.5"_s);
  // setText() does not emit editingFinished, which normally follows Enter or loss of focus, so the
  // test emits it to commit the value.
  emit fields->multiplier_field()->editingFinished();
  EXPECT_EQ(studio.undo_text(), u"Undo Change line"_s);
  const auto summary = studio.app().selection_summary();
  ASSERT_TRUE(summary.fields);
  EXPECT_EQ(summary.fields->multiplier, 2.5);
  // Giving a standard line a multiplier of 2.5 also turns it into an acceleration line. The value
  // is exact in binary, so it can be compared with ==.
  EXPECT_EQ(summary.fields->kind, canvas::LineKind::Acceleration);
  fields->left_box()->setChecked(true);
  EXPECT_TRUE(studio.app().selection_summary().fields->left_extended);

  fields->title_field()->setText(u"Downhill"_s);
  emit fields->title_field()->editingFinished();
  EXPECT_EQ(track.title, std::optional<std::string>("Downhill"));
  fields->offset_field()->setText(u"1.25"_s);
  emit fields->offset_field()->editingFinished();
  EXPECT_EQ(track.audio_offset, std::optional<double>(1.25));
  // Two undos, newest first: the offset, then the title.
  studio.pick(ActionId::Undo);
  studio.pick(ActionId::Undo);
  EXPECT_NE(track.title, std::optional<std::string>("Downhill"));
  // The field must follow the undo too. A track without a title shows an empty field.
  EXPECT_EQ(fields->title_field()->text(),
            track.title ? QString::fromStdString(*track.title) : QString());

  // Several lines: counts and bounds.
  studio.pick(ActionId::SelectAll);
  EXPECT_TRUE(fields->selection_summary()->text().contains(u"lines selected"_s));
  // The multiplier field belongs to a single line, so it must disappear once several are selected.
  EXPECT_FALSE(fields->multiplier_field()->isVisible());
}

// After an edit and after its undo the overview shows the canvas's lines as a fresh picture
// would; the inspector counts the document's lines, not its track's stored lists, on a track
// opened empty too, and finds the bounds once lines are erased.
TEST(WindowEdit, OverviewAndFactsFollowTheEdits) {
  Studio studio;
  OverviewWidget* overview = studio.window.overview();
  // Waits for the overview's picture, then renders the canvas's present lines with the same view
  // and compares the two pixel by pixel. A picture left over from before an edit fails, provided
  // the edit shows at that scale.
  const auto shows_the_lines = [&] {
    if (!wait_until([&] { return overview->picture_ready(); })) return false;
    const canvas::PixelBuffer& shown = *overview->picture();
    const canvas::PixelBuffer fresh =
        overview::render(*studio.canvas->line_index(), overview->picture_view());
    for (int y = 0; y < shown.height(); ++y)
      if (!std::equal(shown.row(y), shown.row(y) + shown.width(), fresh.row(y))) return false;
    return true;
  };
  // Finds a row by its label in the first column and returns the value beside it. A missing row
  // gives an empty string, so a wait keeps polling while the facts are being rebuilt.
  const auto fact = [&](const QString& label) {
    const auto items = studio.window.inspector()->findItems(label, Qt::MatchExactly);
    return items.isEmpty() ? QString() : items.front()->text(1);
  };
  ASSERT_TRUE(shows_the_lines());
  const std::size_t opened = studio.lines();

  QTest::keyClick(&studio.window, Qt::Key_L);
  studio.drag(studio.centre(), studio.centre() + QPointF(60, 30));
  ASSERT_EQ(studio.undo_text(), u"Undo Draw line"_s);
  EXPECT_TRUE(shows_the_lines());
  // The facts may lag behind the edit, hence the wait. The expected number goes through
  // group_digits so that it is written as the inspector writes it.
  EXPECT_TRUE(wait_until([&] {
    return fact(u"Lines"_s) == QString::fromStdString(canvas::group_digits(opened + 1));
  }));
  studio.pick(ActionId::Undo);
  EXPECT_TRUE(shows_the_lines());
  EXPECT_TRUE(wait_until(
      [&] { return fact(u"Lines"_s) == QString::fromStdString(canvas::group_digits(opened)); }));

  // Erasing every line leaves the bounds to a walk of the lines on a worker: none are left.
  QTest::keyClick(&studio.window, Qt::Key_S);
  studio.pick(ActionId::SelectAll);
  studio.pick(ActionId::Delete);
  EXPECT_TRUE(wait_until([&] { return fact(u"Lines"_s) == u"0"_s; }));
  EXPECT_TRUE(wait_until([&] { return fact(u"Bounds"_s) == u"—"_s; }));
  EXPECT_TRUE(shows_the_lines());
}

TEST(WindowEdit, ALineDrawnOnTheEmptyTrackIsCountedInTheFacts) {
  // The track's own lists stay empty: the line lives beside them in the edits.
  Studio studio(QString{});
  // The notice for an empty track is up at first and must go once the line is counted, as the last
  // check shows.
  EXPECT_TRUE(studio.window.inspector_empty()->isVisible());
  QTest::keyClick(&studio.window, Qt::Key_L);
  // No kind was chosen, so the line gets the default one and has to appear in the "Standard" row.
  studio.drag(studio.centre(), studio.centre() + QPointF(40, 0));
  ASSERT_EQ(studio.lines(), 1u);
  EXPECT_TRUE(wait_until([&] {
    const auto items = studio.window.inspector()->findItems(u"Standard"_s, Qt::MatchExactly);
    return !items.isEmpty() && items.front()->text(1) == u"1"_s;
  }));
  EXPECT_FALSE(studio.window.inspector_empty()->isVisible());
}
