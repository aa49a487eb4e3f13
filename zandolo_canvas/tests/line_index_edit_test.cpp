#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/testing/tracks.hpp"

using namespace zandolo::canvas;

namespace {

// The lines an index draws, in paint order.
std::vector<IndexedLine> drawn(const LineIndex& index) {
  std::vector<IndexedLine> lines;
  index.for_each_line([&](const IndexedLine& line) { lines.push_back(line); });
  return lines;
}

std::vector<IndexedLine> candidates(const LineIndex& index, Box box) {
  std::vector<IndexedLine> lines;
  std::vector<std::uint32_t> scratch;
  index.for_each_candidate(box, scratch, [&](const IndexedLine& line) {
    if (boxes_meet(box_of(line), box)) lines.push_back(line);
  });
  return lines;
}

// What the edits should give: every line by its key, as a full rebuild would index it.
struct Model {
  std::map<std::uint64_t, IndexedLine> lines;
  [[nodiscard]] LineIndex rebuilt() const {
    BigArray<IndexedLine> all;
    for (const auto& [key, line] : lines) all.push_back(line);
    return LineIndex(std::move(all));
  }
};

IndexedLine random_line(std::mt19937& random, bool scenery, std::uint32_t id) {
  std::uniform_real_distribution<double> place(-1000.0, 1000.0), step(-30.0, 30.0);
  const double x = place(random), y = place(random);
  return {x,
          y,
          x + step(random),
          y + step(random),
          scenery ? LineKind::Scenery : (id % 3 ? LineKind::Standard : LineKind::Acceleration),
          id};
}

}  // namespace

// Random edits on top of a grid draw exactly what a grid built from the edited lines draws, in
// the same order, and find the same lines near any box; a rebuild and a rebase in the middle
// of the edits change nothing of that. Between one round and the next the differences name
// every line that changed, in its old and its new form, and nothing that was not there.
TEST(CanvasLineIndexEdits, EditsMatchAFullRebuild) {
  const auto track = test_tracks::scattered_track(3000);
  Model model;
  for (const IndexedLine& line : LineIndex::lines_of(track)) model.lines[paint_key(line)] = line;
  LineIndex index(track);
  std::uint32_t next_solid = static_cast<std::uint32_t>(track.solid_lines.size());
  std::uint32_t next_scenery = static_cast<std::uint32_t>(track.scenery_lines.size());
  std::mt19937 random(7);
  std::optional<LineIndex> source;  // where a rebuild started
  Model before_model = model;
  for (int round = 0; round < 60; ++round) {
    std::vector<LineChange> changes;
    std::map<std::uint64_t, bool> touched;
    const int count = round % 10 == 0 ? 400 : 1 + round % 7;
    for (int k = 0; k < count; ++k) {
      const int what = std::uniform_int_distribution<int>(0, 2)(random);
      if (what == 0 || model.lines.empty()) {  // a new line at the end of its list
        const bool scenery = random() % 4 == 0;
        const std::uint32_t id = scenery ? next_scenery++ : next_solid++;
        const IndexedLine line = random_line(random, scenery, id);
        changes.push_back({scenery, id, line});
        model.lines[paint_key(line)] = line;
        touched[paint_key(line)] = true;
        continue;
      }
      auto it = model.lines.begin();
      std::advance(it, random() % model.lines.size());
      const IndexedLine old = it->second;
      if (touched[it->first]) continue;  // one change per line and call
      touched[it->first] = true;
      const bool scenery = old.kind == LineKind::Scenery;
      if (what == 1) {  // removed
        changes.push_back({scenery, old.id, std::nullopt});
        model.lines.erase(it);
      } else {  // moved
        const IndexedLine moved = random_line(random, scenery, old.id);
        changes.push_back({scenery, old.id, moved});
        it->second = moved;
      }
    }
    // Putting a line back as the grid has it leaves nothing changed for it.
    const LineIndex before = index;
    const Model model_before = before_model;
    index = index.edited(changes);
    if (round == 20) source = index;
    if (round == 30) index = LineIndex::rebased(source->rebuilt(), *source, index);
    before_model = model;

    std::vector<IndexedLine> want_changed;
    for (const auto& [key, line] : model_before.lines) {
      const auto now = model.lines.find(key);
      if (now == model.lines.end() || !(now->second == line)) want_changed.push_back(line);
    }
    for (const auto& [key, line] : model.lines) {
      const auto was = model_before.lines.find(key);
      if (was == model_before.lines.end() || !(was->second == line)) want_changed.push_back(line);
    }
    std::vector<IndexedLine> got = LineIndex::differences(before, index);
    const auto by_key = [](const IndexedLine& a, const IndexedLine& b) {
      return std::tie(a.kind, a.id, a.x1, a.y1, a.x2, a.y2) <
             std::tie(b.kind, b.id, b.x1, b.y1, b.x2, b.y2);
    };
    std::ranges::sort(got, by_key);
    std::ranges::sort(want_changed, by_key);
    ASSERT_TRUE(std::ranges::includes(got, want_changed, by_key)) << "round " << round;
    for (const IndexedLine& line : got) {
      const auto was = model_before.lines.find(paint_key(line));
      const auto now = model.lines.find(paint_key(line));
      ASSERT_TRUE((was != model_before.lines.end() && was->second == line) ||
                  (now != model.lines.end() && now->second == line))
          << "round " << round;
    }

    const LineIndex want = model.rebuilt();
    ASSERT_EQ(drawn(index), drawn(want)) << "round " << round;
    ASSERT_EQ(index.size(), want.size());
    for (const Box box : {Box{-100, -100, 100, 100}, Box{500, -900, 530, -870},
                          Box{-2000, -2000, 2000, 2000}, Box{3000, 3000, 3100, 3100}}) {
      ASSERT_EQ(candidates(index, box), candidates(want, box)) << "round " << round;
    }
  }
  EXPECT_GT(index.changed_lines(), 0u);
  EXPECT_EQ(drawn(index.rebuilt()), drawn(model.rebuilt()));
  EXPECT_EQ(index.rebuilt().changed_lines(), 0u);
}

// Changes that undo each other leave the index with nothing changed beside its grid; a grid not
// yet built draws the same as a built one.
TEST(CanvasLineIndexEdits, UndoneChangesLeaveNoDelta) {
  const auto track = test_tracks::scattered_track(500);
  const LineIndex index(track);
  const auto lines = drawn(index);
  const IndexedLine first = lines.front(), last = lines.back();
  IndexedLine moved = last;
  moved.x1 += 5.0;
  const bool first_scenery = first.kind == LineKind::Scenery;
  const LineChange there[] = {{first_scenery, first.id, std::nullopt}, {false, last.id, moved}};
  const LineIndex edited = index.edited(there);
  EXPECT_EQ(edited.changed_lines(), 3u);
  EXPECT_EQ(edited.size(), index.size() - 1);
  EXPECT_EQ(edited.find(false, last.id), moved);
  EXPECT_FALSE(edited.find(first_scenery, first.id));
  const LineChange back[] = {{first_scenery, first.id, first}, {false, last.id, last}};
  const LineIndex undone = edited.edited(back);
  EXPECT_EQ(undone.changed_lines(), 0u);
  EXPECT_TRUE(undone.same_grid(index));
  EXPECT_EQ(drawn(undone), lines);

  const LineIndex flat = LineIndex::without_grid(LineIndex::lines_of(track));
  EXPECT_TRUE(flat.wants_rebuild());
  EXPECT_EQ(candidates(flat, {-50, -50, 50, 50}), candidates(index, {-50, -50, 50, 50}));
  EXPECT_FALSE(flat.rebuilt().wants_rebuild());
}
