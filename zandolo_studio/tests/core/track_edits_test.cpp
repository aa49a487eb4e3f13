#include <gtest/gtest.h>

#include <sstream>

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/same_track.hpp"
#include "zandolo/studio/application.hpp"
#include "zandolo/studio/track_edits.hpp"

using namespace zandolo::studio;
using namespace zandolo::format_core;
using zandolo::canvas::Box;
using zandolo::canvas::IndexedLine;
using zandolo::canvas::LineIndex;
using zandolo::canvas::LineKind;
using zandolo::canvas::Point;

namespace {

SolidLine solid(double x1, double y1, double x2, double y2, double multiplier = 0.0) {
  SolidLine line;
  line.x1 = x1, line.y1 = y1, line.x2 = x2, line.y2 = y2, line.multiplier = multiplier;
  line.gravity_well_size = 7.5;
  return line;
}

// Ten solid lines along y = 0, 10, 20, ... and three scenery lines, a rider and texts.
Track fixture() {
  TrackBuilder builder;
  for (int i = 0; i < 10; ++i) builder.solid_lines.push_back(solid(0, i * 10, 50, i * 10, i % 2));
  for (int i = 0; i < 3; ++i) builder.scenery_lines.push_back({2.0, 100, i * 10.0, 150, i * 10.0});
  builder.riders.push_back({Vec2{1, 2}, Vec2{0.4, 0}, RemountMode::Enabled});
  builder.set_title("Hill");
  builder.audio_offset = -1.5;
  return std::move(builder).build();
}

Track copy_of(const Track& track) {
  TrackBuilder builder = TrackBuilder::details_of(track);
  builder.solid_lines = track.solid_lines;
  builder.scenery_lines = track.scenery_lines;
  return std::move(builder).build();
}

// The document opened on a track, as the Application keeps it: the track and its edits.
struct Document {
  Track track;
  TrackEdits edits;
  explicit Document(Track opened) : track(std::move(opened)), edits(track, LineIndex(track)) {}
  [[nodiscard]] Track now() const { return edits.snapshot(track); }
};

// The drawn lines of an index without their ids: what a frame paints.
std::vector<IndexedLine> painted(const LineIndex& index) {
  std::vector<IndexedLine> lines;
  index.for_each_line([&](IndexedLine line) {
    line.id = 0;
    lines.push_back(line);
  });
  return lines;
}

// The index draws the document's lines, and the counts the edits keep are the document's.
void expect_index_matches(const Document& doc) {
  const Track now = doc.now();
  EXPECT_EQ(painted(*doc.edits.line_index()), painted(LineIndex(now)));
  zandolo::canvas::TrackSummary counts = zandolo::canvas::summarize(now);
  counts.bounds.reset();
  EXPECT_EQ(doc.edits.line_counts(), counts);
}

LineId solid_id(std::uint32_t n) { return {LineSet::Solid, n}; }
LineId scenery_id(std::uint32_t n) { return {LineSet::Scenery, n}; }

}  // namespace

// Every kind of edit, then undo to the start gives the opened track bit for bit, and redo to
// the end the edited one; the line index follows every step.
TEST(TrackEdits, UndoAndRedoRoundTrip) {
  Document doc(fixture());
  const Track opened = copy_of(doc.track);
  std::vector<std::string> labels;
  const auto step = [&](auto&& edit) {
    edit();
    ASSERT_TRUE(doc.edits.undo_label());
    labels.push_back(*doc.edits.undo_label());
    expect_index_matches(doc);
  };
  step([&] {
    doc.edits.add_lines(doc.track,
                        std::vector{new_line(LineKind::Acceleration, {0, -5}, {9, -5}, 7.5)});
  });
  step([&] {
    doc.edits.begin_gesture();
    for (const auto& ids : {std::vector{solid_id(1)}, std::vector{solid_id(1), solid_id(2)},
                            std::vector{scenery_id(0)}})
      doc.edits.remove_lines(doc.track, ids, "Erase");
    doc.edits.end_gesture();
  });
  step([&] {
    doc.edits.begin_gesture();
    const std::vector ids{solid_id(3), solid_id(10), scenery_id(2)};
    for (int k = 0; k < 5; ++k) doc.edits.move_lines(doc.track, ids, 0.1, -0.3);
    doc.edits.end_gesture();
  });
  step([&] {
    doc.edits.flip_lines(doc.track, std::vector{solid_id(4), solid_id(5), scenery_id(1)});
  });
  step([&] { doc.edits.remove_lines(doc.track, std::vector{solid_id(0), solid_id(9)}, "Delete"); });
  step([&] {
    LineFields f = doc.edits.line(doc.track, solid_id(6));
    f.kind = LineKind::Scenery;
    const auto after = doc.edits.set_line(doc.track, solid_id(6), f);
    EXPECT_EQ(after, scenery_id(3));  // gone to the end of the scenery list
  });
  step([&] {
    LineFields f = doc.edits.line(doc.track, solid_id(7));
    f.multiplier = 2.5, f.kind = LineKind::Acceleration, f.right_extended = true;
    doc.edits.set_line(doc.track, solid_id(7), f);
  });
  step([&] {
    std::vector<LineFields> lines{new_line(LineKind::Standard, {0, 0}, {1, 1}, 7.5),
                                  new_line(LineKind::Scenery, {0, 1}, {1, 0}, 7.5)};
    doc.edits.paste_lines(doc.track, lines);
  });
  step([&] { doc.edits.set_text(doc.track, TrackText::Title, "Valley"); });
  step([&] { doc.edits.set_text(doc.track, TrackText::SongName, "song.ogg"); });
  step([&] { doc.edits.set_audio_offset(doc.track, 3.25); });
  step([&] { doc.edits.move_rider(doc.track, 0, {5, 6}); });
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Draw line", "Erase 3 lines", "Move 3 lines", "Flip 2 lines",
                        "Delete 2 lines", "Change line", "Change line", "Paste 2 lines",
                        "Change title", "Change song name", "Change song offset", "Move rider 1"}));
  const Track edited = doc.now();
  EXPECT_EQ(edited.solid_lines.size(), 10u + 1 - 2 - 2 - 1 + 1);
  EXPECT_EQ(edited.title, "Valley");

  while (doc.edits.undo(doc.track)) expect_index_matches(doc);
  EXPECT_TRUE(same_track(doc.now(), opened));
  EXPECT_FALSE(doc.edits.undo_label());
  EXPECT_EQ(doc.edits.redo_label(), "Draw line");
  while (doc.edits.redo(doc.track)) expect_index_matches(doc);
  EXPECT_TRUE(same_track(doc.now(), edited));
  EXPECT_FALSE(doc.edits.redo_label());
}

// Removals keep the order of the rest, new lines go at the end, and undoing a removal puts the
// lines back in their old places.
TEST(TrackEdits, SolidLinesKeepTheirOrder) {
  Document doc(fixture());
  doc.edits.remove_lines(doc.track, std::vector{solid_id(2), solid_id(5)}, "Erase");
  doc.edits.add_lines(doc.track,
                      std::vector{new_line(LineKind::Standard, {0, 500}, {1, 500}, 7.5)});
  std::vector<double> ys;
  for (const SolidLine& line : doc.now().solid_lines) ys.push_back(line.y1);
  EXPECT_EQ(ys, (std::vector<double>{0, 10, 30, 40, 60, 70, 80, 90, 500}));
  EXPECT_EQ(doc.now().solid_lines.back().gravity_well_size, 7.5);
  doc.edits.undo(doc.track);
  doc.edits.undo(doc.track);
  ys.clear();
  for (const SolidLine& line : doc.now().solid_lines) ys.push_back(line.y1);
  EXPECT_EQ(ys, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

// The saved point: an edit makes the document modified, undo back to the saved point makes it
// clean, and a new edit after undoing past the saved point can never reach it again.
TEST(TrackEdits, ModifiedFollowsTheSavedPoint) {
  Document doc(fixture());
  EXPECT_FALSE(doc.edits.modified());
  doc.edits.flip_lines(doc.track, std::vector{solid_id(0)});
  EXPECT_TRUE(doc.edits.modified());
  doc.edits.mark_saved();
  EXPECT_FALSE(doc.edits.modified());
  doc.edits.undo(doc.track);
  EXPECT_TRUE(doc.edits.modified());
  doc.edits.redo(doc.track);
  EXPECT_FALSE(doc.edits.modified());
  doc.edits.undo(doc.track);
  doc.edits.flip_lines(doc.track, std::vector{solid_id(1)});  // the saved step is gone
  doc.edits.undo(doc.track);
  EXPECT_TRUE(doc.edits.modified());
  EXPECT_FALSE(doc.edits.can_redo() && doc.edits.redo_label() == "Flip 1 line" &&
               !doc.edits.modified());
  // Nothing to do is no step.
  EXPECT_FALSE(doc.edits.remove_lines(doc.track, std::vector{solid_id(99)}, "Erase"));
  EXPECT_FALSE(doc.edits.set_text(doc.track, TrackText::Title, "Hill"));
}

// Hit test, rubber band, eraser circle and snapping on the fixture's rows of lines.
TEST(TrackEdits, Queries) {
  Document doc(fixture());
  EXPECT_EQ(doc.edits.hit_test({25, 21}, 3), solid_id(2));
  EXPECT_EQ(doc.edits.hit_test({25, 15}, 3), std::nullopt);
  EXPECT_EQ(doc.edits.hit_test({120, 9}, 3), scenery_id(1));
  EXPECT_EQ(doc.edits.lines_in_box({-5, 15, 5, 35}), (std::vector{solid_id(2), solid_id(3)}));
  // A band across a line's middle meets it though no end is inside.
  EXPECT_EQ(doc.edits.lines_in_box({20, -1, 30, 1}), std::vector{solid_id(0)});
  EXPECT_EQ(doc.edits.lines_in_circle({125, 5}, 5), (std::vector{scenery_id(0), scenery_id(1)}));
  EXPECT_EQ(doc.edits.snap_to_line_end({49, 41}, 3), (Point{50, 40}));
  const LineId except[] = {solid_id(4)};
  EXPECT_EQ(doc.edits.snap_to_line_end({49, 41}, 3, except), std::nullopt);
  doc.edits.remove_lines(doc.track, std::vector{solid_id(2)}, "Erase");
  EXPECT_EQ(doc.edits.hit_test({25, 21}, 3), std::nullopt);
}

TEST(TrackEdits, SelectionFollowsTheDocument) {
  Document doc(fixture());
  doc.edits.select(std::vector{solid_id(1), solid_id(2), scenery_id(0)}, SelectMode::Replace);
  doc.edits.select(std::vector{solid_id(2), solid_id(3)}, SelectMode::Toggle);
  EXPECT_EQ(doc.edits.selection(), (std::vector{solid_id(1), solid_id(3), scenery_id(0)}));
  SelectionSummary summary = doc.edits.selection_summary(doc.track);
  EXPECT_EQ(summary.standard_lines, 0u);
  EXPECT_EQ(summary.acceleration_lines, 2u);
  EXPECT_EQ(summary.scenery_lines, 1u);
  EXPECT_EQ(summary.bounds, (Box{0, 0, 150, 30}));
  EXPECT_FALSE(summary.only);
  doc.edits.remove_lines(doc.track, std::vector{solid_id(3), scenery_id(0)}, "Delete");
  summary = doc.edits.selection_summary(doc.track);
  EXPECT_EQ(summary.only, solid_id(1));
  EXPECT_EQ(summary.fields->multiplier, 1.0);
  doc.edits.select_all(doc.track);
  EXPECT_EQ(doc.edits.selected_count(), 13u - 2);
}

// Lines travel through the clipboard text and come back the same; junk is turned away.
TEST(TrackEdits, ClipboardRoundTrip) {
  LineFields accel = new_line(LineKind::Acceleration, {0.1, -2}, {1e-300, 3}, 7.5);
  accel.multiplier = 2.75, accel.flipped = true, accel.left_extended = true;
  LineFields standard = new_line(LineKind::Standard, {-4, 5}, {6, 7}, 10);
  standard.right_extended = true;
  LineFields scenery = new_line(LineKind::Scenery, {1, 1}, {2, 2}, 10);
  scenery.width = 0.5;
  const std::vector lines{accel, standard, scenery};
  const std::string text = lines_to_json(lines);
  auto back = lines_from_json(text);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    LineFields want = lines[i];
    want.gravity_well_size = (*back)[i].gravity_well_size;  // the pasting track decides it
    EXPECT_EQ((*back)[i], want) << i;
  }
  const auto bare = lines_from_json(R"( [{"id":0,"type":0,"x1":1,"y1":2,"x2":3,"y2":4}] )");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->front().x2, 3);
  for (const char* junk : {"", "hello", "{", "[1,2]", "{\"version\":\"6.2\"}", "[{\"id\":0}]"})
    EXPECT_FALSE(lines_from_json(junk)) << junk;
  const auto placed = placed_at({standard}, {100, 100});
  EXPECT_EQ((Point{placed[0].x1, placed[0].y1}), (Point{95, 99}));
}

// The Application: edits go through it, a load or New replaces the document and its history,
// a failed load keeps both.
TEST(TrackEdits, ApplicationKeepsEditsUntilALoadWins) {
  std::ostringstream out;
  Application app(out);
  const auto a = app.add_line(LineKind::Standard, {0, 0}, {10, 0});
  ASSERT_TRUE(a);
  EXPECT_TRUE(app.modified());
  EXPECT_EQ(app.snapshot().solid_lines.size(), 1u);
  EXPECT_EQ(app.snapshot().solid_lines[0].gravity_well_size, 10.0);
  app.select(std::vector{*a}, SelectMode::Replace);
  const std::string text = app.copy_selection();
  const auto pasted = app.paste(text, {100, 100});
  ASSERT_TRUE(pasted);
  EXPECT_EQ(app.edits().undo_label(), "Paste 1 line");
  EXPECT_EQ(app.line(pasted->front()).x1, 95);
  EXPECT_FALSE(app.paste("not lines", {0, 0}));

  // Unsaved edits are asked about before the document goes; Discard lets the open go on.
  const message::UnsavedAnswered discard{message::UnsavedAnswered::Answer::Discard};
  EXPECT_EQ(app.handle_message(message::OpenTrackFile{"gone.trk"}), Task::ask_unsaved());
  const Task task = app.handle_message(discard);
  app.handle_message(message::ParseTrackFile{
      task.request, "gone.trk", std::unexpected(LoadFailure{IoErrorKind::NotFound}), 0.0});
  EXPECT_EQ(app.snapshot().solid_lines.size(), 2u);
  EXPECT_TRUE(app.edits().can_undo());

  EXPECT_EQ(app.handle_message(message::OpenTrackFile{"hill.trk"}), Task::ask_unsaved());
  const Task again = app.handle_message(discard);
  app.handle_message(message::ParseTrackFile{again.request, "hill.trk", fixture(), 0.1});
  EXPECT_FALSE(app.modified());
  EXPECT_FALSE(app.edits().can_undo());
  EXPECT_EQ(app.edits().line_count(), 13u);
  EXPECT_EQ(app.edits().hit_test({25, 21}, 3), solid_id(2));

  app.handle_message(message::MenuBar{{menu_bar::Action::New}});
  EXPECT_EQ(app.edits().line_count(), 0u);
  EXPECT_FALSE(app.edits().can_undo());
}
