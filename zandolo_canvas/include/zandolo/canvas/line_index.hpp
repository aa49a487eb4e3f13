#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_core/track.hpp"

namespace zandolo::canvas {

/// A list that may hold a million lines, on huge pages where the system offers them: copying a
/// million-line track otherwise spends most of its time faulting in fresh 4 KiB pages.
template <class T>
using BigArray = format_core::detail::BigVector<T>;

/// Which colour a line takes: scenery, or a solid line by its multiplier.
enum class LineKind : std::uint8_t { Scenery, Standard, Acceleration };

/// Standard exactly when the multiplier equals 0.0: -0.0 is standard, NaN is not.
[[nodiscard]] constexpr LineKind solid_kind(double multiplier) {
  return multiplier == 0.0 ? LineKind::Standard : LineKind::Acceleration;
}

/// One line as the canvas draws it, copied out of the track so drawing never touches the
/// document (a background frame may outlive the track it was asked for).
struct IndexedLine {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  LineKind kind = LineKind::Scenery;
  /// The line's place in its track list (scenery or solid), which is its identity while the
  /// track is edited; with `kind` it gives the paint order.
  std::uint32_t id = 0;
  bool operator==(const IndexedLine&) const = default;
};

/// Where a line comes in the paint order: every scenery line before every solid line, each
/// list by id.
[[nodiscard]] constexpr std::uint64_t paint_key(bool scenery, std::uint32_t id) {
  return (std::uint64_t{scenery ? 0u : 1u} << 32) | id;
}
[[nodiscard]] constexpr std::uint64_t paint_key(const IndexedLine& line) {
  return paint_key(line.kind == LineKind::Scenery, line.id);
}

/// One edited line for `LineIndex::edited`: its new form, or nothing when it is gone.
struct LineChange {
  bool scenery = false;
  std::uint32_t id = 0;
  std::optional<IndexedLine> line;  ///< its `kind` must agree with `scenery`, its `id` with `id`
};

/// The lines of one track in paint order (scenery first, then solid, each in list order) and a
/// uniform grid over them, so a frame only visits the lines near the view. A line with a
/// coordinate that is not finite is never drawn and is left out.
///
/// Edits do not rebuild the grid: `edited` gives a new index that shares the grid and carries a
/// small list of changed lines beside it, so a copy is cheap and frames on workers keep the
/// index they were given. Once that list grows, `rebuilt` (on a worker) makes a fresh grid and
/// `rebased` moves the edits made meanwhile onto it.
class LineIndex {
 public:
  LineIndex();
  explicit LineIndex(const format_core::Track& track);
  /// From lines already taken out of a track, so the grid can be built away from the track.
  /// Raising `cancel` stops the build within a few thousand lines and leaves an empty index:
  /// the grid of a track that was replaced or a window that closed is not worth finishing.
  explicit LineIndex(BigArray<IndexedLine> lines, const std::atomic<bool>* cancel = nullptr);

  /// An index without a grid yet: every query looks at every line. For a big track just
  /// loaded, whose grid `rebuilt` then makes on a worker.
  [[nodiscard]] static LineIndex without_grid(BigArray<IndexedLine> lines);

  /// The drawable lines of a track in paint order; the only part that reads the track.
  [[nodiscard]] static BigArray<IndexedLine> lines_of(const format_core::Track& track);

  /// How many lines are drawn now, edits included.
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const { return size() == 0; }
  /// The box around every drawable line; absent for a track with none. After edits it may be
  /// larger than the lines (removed lines count until the grid is rebuilt).
  [[nodiscard]] std::optional<Box> extent() const;

  /// The box around the lines drawn now, exactly, unlike `extent`. Cheap while no line of the
  /// grid was hidden since it was built (`bounds_cheap`); else a walk through every line, for a
  /// worker.
  [[nodiscard]] std::optional<Box> bounds() const;
  [[nodiscard]] bool bounds_cheap() const;

  /// The line drawn for a track line, if any.
  [[nodiscard]] std::optional<IndexedLine> find(bool scenery, std::uint32_t id) const;

  /// Hands `visit(const IndexedLine&)` every drawn line in paint order.
  template <class Visit>
  void for_each_line(Visit&& visit) const;

  /// Hands `visit(const IndexedLine&)` every line whose box may meet `box`, in paint order, each
  /// once. A view that covers much of the track visits every line instead of sorting most of
  /// them.
  template <class Visit>
  void for_each_candidate(Box box, std::vector<std::uint32_t>& scratch, Visit&& visit) const;

  /// Whether `test(const IndexedLine&)` holds for some line whose box may meet `box`; stops at
  /// the first. Walks the cells without gathering, so a view over an empty stretch is cheap.
  template <class Test>
  [[nodiscard]] bool any_candidate(Box box, Test&& test) const;

  /// About how many lines `for_each_candidate` would visit for `box`; cheap.
  [[nodiscard]] std::size_t estimate(Box box) const;

  /// This index with `changes` applied, in any order, one change per line at most. Shares the
  /// grid; costs the changes plus the lines changed since the grid was built.
  [[nodiscard]] LineIndex edited(std::span<const LineChange> changes) const;
  /// How many lines differ from the grid: worth a `rebuilt` once this grows.
  [[nodiscard]] std::size_t changed_lines() const;
  /// Whether the grid covers only some of the lines' cost: none built yet, or many changes.
  [[nodiscard]] bool wants_rebuild() const;
  /// A fresh grid over the lines drawn now, no changes beside it. Slow: for a worker. Raising
  /// `cancel` gives an empty index early.
  [[nodiscard]] LineIndex rebuilt(const std::atomic<bool>* cancel = nullptr) const;
  /// `current` on the grid of `fresh`, where `fresh` is `source.rebuilt()` and `current` is
  /// `source` edited since: costs the lines changed in `source` or `current`.
  [[nodiscard]] static LineIndex rebased(const LineIndex& fresh, const LineIndex& source,
                                         const LineIndex& current);

  /// For the GPU, which keeps the grid's lines in a buffer and patches it: the lines of the
  /// grid, in paint order; those of them not drawn (ascending places); and the changed or new
  /// lines drawn instead, ascending by `paint_key`.
  [[nodiscard]] std::span<const IndexedLine> grid_lines() const;
  [[nodiscard]] std::span<const std::uint32_t> hidden_grid_lines() const;
  [[nodiscard]] std::span<const IndexedLine> changed() const;
  /// Whether two indexes share one grid (one was edited from the other).
  [[nodiscard]] bool same_grid(const LineIndex& other) const { return grid_ == other.grid_; }

  /// Every line drawn differently in `a` and in `b`: its form in `a`, its form in `b`, or both
  /// for a line that moved; lines drawn alike are left out (a few may come all the same). Costs
  /// the lines changed since the grid when both share one, else a walk through both.
  [[nodiscard]] static std::vector<IndexedLine> differences(const LineIndex& a, const LineIndex& b);

 private:
  struct CellRange {
    std::uint32_t x0, y0, x1, y1;
  };
  struct Grid;
  struct Delta;
  [[nodiscard]] std::optional<CellRange> cells_meeting(Box box) const;
  [[nodiscard]] bool visit_all(const CellRange& range) const;
  void gather(const CellRange& range, Box box, std::vector<std::uint32_t>& out) const;
  template <class Visit>
  void merge_visit(std::span<const std::uint32_t> places, bool all, const std::optional<Box>& box,
                   Visit&& visit) const;

  std::shared_ptr<const Grid> grid_;
  std::shared_ptr<const Delta> delta_;  // null when nothing changed since the grid was built
};

/// The immutable part every copy of an index shares.
struct LineIndex::Grid {
  BigArray<IndexedLine> lines;
  std::optional<Box> extent;
  bool built = false;  // false: no cells, every query visits every line
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  double cell_width = 1.0;
  double cell_height = 1.0;
  std::vector<std::uint32_t> cell_start;  // rows * columns + 1 offsets into cell_lines
  BigArray<std::uint32_t> cell_lines;     // line places per cell, ascending
  std::vector<std::uint32_t> long_lines;  // lines across too many cells to list in each
};

/// The lines changed since the grid was built.
struct LineIndex::Delta {
  std::vector<std::uint32_t> hidden;  // places in the grid's lines not drawn, ascending
  std::vector<IndexedLine> lines;     // new forms of changed lines and new lines, by paint_key
  std::optional<Box> extent;          // around `lines`
};

[[nodiscard]] Box box_of(const IndexedLine& line);
[[nodiscard]] bool boxes_meet(const Box& a, const Box& b);

template <class Visit>
void LineIndex::merge_visit(std::span<const std::uint32_t> places, bool all,
                            const std::optional<Box>& box, Visit&& visit) const {
  // Grid lines in ascending place are in paint order; the changed lines slot in between by key,
  // and hidden places are stepped over.
  const auto& lines = grid_->lines;
  if (!delta_) {
    if (all) {
      for (const IndexedLine& line : lines) visit(line);
    } else {
      for (const std::uint32_t i : places) visit(lines[i]);
    }
    return;
  }
  const std::vector<std::uint32_t>& hidden = delta_->hidden;
  const std::vector<IndexedLine>& extra = delta_->lines;
  const bool extra_near =
      !extra.empty() && (!box || (delta_->extent && boxes_meet(*delta_->extent, *box)));
  std::size_t h = 0, e = extra_near ? 0 : extra.size();
  const auto flush_extra = [&](std::uint64_t before) {
    for (; e < extra.size() && paint_key(extra[e]) < before; ++e)
      if (!box || boxes_meet(box_of(extra[e]), *box)) visit(extra[e]);
  };
  const auto one = [&](std::uint32_t i) {
    while (h < hidden.size() && hidden[h] < i) ++h;
    if (h < hidden.size() && hidden[h] == i) return;
    flush_extra(paint_key(lines[i]));
    visit(lines[i]);
  };
  if (all) {
    for (std::uint32_t i = 0; i < lines.size(); ++i) one(i);
  } else {
    for (const std::uint32_t i : places) one(i);
  }
  flush_extra(~std::uint64_t{0});
}

template <class Visit>
void LineIndex::for_each_line(Visit&& visit) const {
  merge_visit({}, true, std::nullopt, visit);
}

template <class Visit>
void LineIndex::for_each_candidate(Box box, std::vector<std::uint32_t>& scratch,
                                   Visit&& visit) const {
  const auto range = cells_meeting(box);
  if (!range) {
    merge_visit({}, false, box, visit);  // only changed lines can be there
  } else if (visit_all(*range)) {
    merge_visit({}, true, box, visit);
  } else {
    gather(*range, box, scratch);
    merge_visit(scratch, false, box, visit);
  }
}

template <class Test>
bool LineIndex::any_candidate(Box box, Test&& test) const {
  const auto drawn = [&](std::uint32_t i) {
    return !delta_ || !std::binary_search(delta_->hidden.begin(), delta_->hidden.end(), i);
  };
  if (delta_ && delta_->extent && boxes_meet(*delta_->extent, box)) {
    for (const IndexedLine& line : delta_->lines)
      if (boxes_meet(box_of(line), box) && test(line)) return true;
  }
  const auto range = cells_meeting(box);
  if (!range) return false;
  const Grid& g = *grid_;
  if (!g.built) {
    for (std::uint32_t i = 0; i < g.lines.size(); ++i)
      if (drawn(i) && test(g.lines[i])) return true;
    return false;
  }
  for (std::uint32_t y = range->y0; y <= range->y1; ++y) {
    const std::size_t row = std::size_t{y} * g.columns;
    for (std::uint32_t k = g.cell_start[row + range->x0]; k < g.cell_start[row + range->x1 + 1];
         ++k)
      if (drawn(g.cell_lines[k]) && test(g.lines[g.cell_lines[k]])) return true;
  }
  for (const std::uint32_t i : g.long_lines)
    if (drawn(i) && test(g.lines[i])) return true;
  return false;
}

}  // namespace zandolo::canvas
