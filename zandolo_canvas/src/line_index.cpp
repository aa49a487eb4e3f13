#include "zandolo/canvas/line_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>

namespace zandolo::canvas {

namespace {

// A line whose box spans more cells than this sits on a short list of its own that every
// query checks, so one long line does not fill thousands of cells.
constexpr std::uint64_t max_cells_per_line = 16;
constexpr std::uint32_t max_cells_per_side = 2048;
// How often a grid build looks whether it is still wanted.
constexpr std::size_t lines_between_checks = 16384;

bool finite(const IndexedLine& line) {
  return std::isfinite(line.x1) && std::isfinite(line.y1) && std::isfinite(line.x2) &&
         std::isfinite(line.y2);
}

// The cell holding track coordinate `v` along one axis, clamped to the grid; done in double so
// far-off coordinates cannot overflow the integer.
std::uint32_t cell_of(double v, double origin, double size, std::uint32_t count) {
  const double cell = std::floor((v - origin) / size);
  if (!(cell > 0.0)) return 0;
  if (cell >= count - 1.0) return count - 1;
  return static_cast<std::uint32_t>(cell);
}

}  // namespace

Box box_of(const IndexedLine& line) {
  return {std::min(line.x1, line.x2), std::min(line.y1, line.y2), std::max(line.x1, line.x2),
          std::max(line.y1, line.y2)};
}

bool boxes_meet(const Box& a, const Box& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

namespace {

std::optional<Box> extent_of(std::span<const IndexedLine> lines) {
  if (lines.empty()) return std::nullopt;
  Box extent = box_of(lines.front());
  for (const auto& line : lines) {
    const Box b = box_of(line);
    extent = {std::min(extent.min_x, b.min_x), std::min(extent.min_y, b.min_y),
              std::max(extent.max_x, b.max_x), std::max(extent.max_y, b.max_y)};
  }
  return extent;
}

std::optional<Box> joined(const std::optional<Box>& a, const std::optional<Box>& b) {
  if (!a) return b;
  if (!b) return a;
  return Box{std::min(a->min_x, b->min_x), std::min(a->min_y, b->min_y),
             std::max(a->max_x, b->max_x), std::max(a->max_y, b->max_y)};
}

// The place of the line with `key` among lines in paint order, if there is one.
std::optional<std::uint32_t> place_of(std::span<const IndexedLine> lines, std::uint64_t key) {
  const auto it = std::lower_bound(
      lines.begin(), lines.end(), key,
      [](const IndexedLine& line, std::uint64_t k) { return paint_key(line) < k; });
  if (it == lines.end() || paint_key(*it) != key) return std::nullopt;
  return static_cast<std::uint32_t>(it - lines.begin());
}

}  // namespace

BigArray<IndexedLine> LineIndex::lines_of(const format_core::Track& track) {
  BigArray<IndexedLine> lines;
  lines.reserve(track.scenery_lines.size() + track.solid_lines.size());
  std::uint32_t id = 0;
  for (const auto& line : track.scenery_lines) {
    const IndexedLine indexed{line.x1, line.y1, line.x2, line.y2, LineKind::Scenery, id++};
    if (finite(indexed)) lines.push_back(indexed);
  }
  id = 0;
  for (const auto& line : track.solid_lines) {
    const IndexedLine indexed{line.x1, line.y1, line.x2, line.y2, solid_kind(line.multiplier),
                              id++};
    if (finite(indexed)) lines.push_back(indexed);
  }
  return lines;
}

LineIndex::LineIndex() : grid_(std::make_shared<const Grid>()) {}

LineIndex::LineIndex(const format_core::Track& track) : LineIndex(lines_of(track)) {}

LineIndex LineIndex::without_grid(BigArray<IndexedLine> lines) {
  auto grid = std::make_shared<Grid>();
  grid->lines = std::move(lines);
  std::erase_if(grid->lines, [](const IndexedLine& line) { return !finite(line); });
  grid->extent = extent_of(grid->lines);
  LineIndex index;
  index.grid_ = std::move(grid);
  return index;
}

LineIndex::LineIndex(BigArray<IndexedLine> lines, const std::atomic<bool>* cancel) {
  auto grid = std::make_shared<Grid>();
  Grid& g = *grid;
  g.lines = std::move(lines);
  grid_ = grid;  // an empty grid when cancelled below
  // Looked at between phases and every `lines_between_checks` lines within them.
  const auto cancelled = [&](std::size_t i = 0) {
    if (cancel == nullptr || i % lines_between_checks != 0) return false;
    if (!cancel->load(std::memory_order_relaxed)) return false;
    grid_ = std::make_shared<const Grid>();
    return true;
  };
  std::erase_if(g.lines, [](const IndexedLine& line) { return !finite(line); });
  g.built = true;
  if (g.lines.empty() || cancelled()) return;

  const Box extent = *extent_of(g.lines);
  g.extent = extent;

  // About one line per cell, cells as square as the track's shape allows.
  const double width = extent.max_x - extent.min_x;
  const double height = extent.max_y - extent.min_y;
  const double count = static_cast<double>(g.lines.size());
  double columns = 1.0, rows = 1.0;
  if (width > 0.0 && height > 0.0) {
    columns = std::sqrt(count * width / height);
    rows = std::sqrt(count * height / width);
  } else if (width > 0.0) {
    columns = count;
  } else if (height > 0.0) {
    rows = count;
  }
  const auto side = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 1.0, double{max_cells_per_side}));
  };
  g.columns = side(columns);
  g.rows = side(rows);
  g.cell_width = width > 0.0 ? width / g.columns : 1.0;
  g.cell_height = height > 0.0 ? height / g.rows : 1.0;
  // Very wide boxes (a track reaching 1e300) can make the division overflow; fall back to one
  // cell along that axis.
  if (!std::isfinite(g.cell_width) || g.cell_width <= 0.0) g.columns = 1, g.cell_width = 1.0;
  if (!std::isfinite(g.cell_height) || g.cell_height <= 0.0) g.rows = 1, g.cell_height = 1.0;

  const std::size_t cells = std::size_t{g.columns} * g.rows;
  g.cell_start.assign(cells + 1, 0);
  BigArray<CellRange> ranges(g.lines.size());
  for (std::uint32_t i = 0; i < g.lines.size(); ++i) {
    if (cancelled(i)) return;
    const Box b = box_of(g.lines[i]);
    ranges[i] = {cell_of(b.min_x, extent.min_x, g.cell_width, g.columns),
                 cell_of(b.min_y, extent.min_y, g.cell_height, g.rows),
                 cell_of(b.max_x, extent.min_x, g.cell_width, g.columns),
                 cell_of(b.max_y, extent.min_y, g.cell_height, g.rows)};
    const CellRange& r = ranges[i];
    const std::uint64_t spanned = std::uint64_t{r.x1 - r.x0 + 1} * (r.y1 - r.y0 + 1);
    if (spanned > max_cells_per_line) {
      g.long_lines.push_back(i);
      continue;
    }
    for (std::uint32_t y = r.y0; y <= r.y1; ++y)
      for (std::uint32_t x = r.x0; x <= r.x1; ++x)
        ++g.cell_start[std::size_t{y} * g.columns + x + 1];
  }
  if (cancelled()) return;
  for (std::size_t c = 0; c < cells; ++c) g.cell_start[c + 1] += g.cell_start[c];
  g.cell_lines.resize(g.cell_start[cells]);
  std::vector<std::uint32_t> fill(g.cell_start.begin(), g.cell_start.end() - 1);
  std::size_t next_long = 0;
  for (std::uint32_t i = 0; i < g.lines.size(); ++i) {
    if (cancelled(i)) return;
    if (next_long < g.long_lines.size() && g.long_lines[next_long] == i) {
      ++next_long;
      continue;
    }
    const CellRange& r = ranges[i];
    for (std::uint32_t y = r.y0; y <= r.y1; ++y)
      for (std::uint32_t x = r.x0; x <= r.x1; ++x)
        g.cell_lines[fill[std::size_t{y} * g.columns + x]++] = i;
  }
}

std::size_t LineIndex::size() const {
  if (!delta_) return grid_->lines.size();
  return grid_->lines.size() - delta_->hidden.size() + delta_->lines.size();
}

std::optional<Box> LineIndex::extent() const {
  return delta_ ? joined(grid_->extent, delta_->extent) : grid_->extent;
}

bool LineIndex::bounds_cheap() const { return !delta_ || delta_->hidden.empty(); }

std::optional<Box> LineIndex::bounds() const {
  // Lines only added since the grid: its box grown by theirs is exact.
  if (bounds_cheap()) return extent();
  std::optional<Box> box;
  for_each_line([&](const IndexedLine& line) { box = joined(box, box_of(line)); });
  return box;
}

std::optional<IndexedLine> LineIndex::find(bool scenery, std::uint32_t id) const {
  const std::uint64_t key = paint_key(scenery, id);
  if (delta_) {
    if (const auto at = place_of(delta_->lines, key)) return delta_->lines[*at];
  }
  const auto place = place_of(grid_->lines, key);
  if (!place) return std::nullopt;
  if (delta_ && std::binary_search(delta_->hidden.begin(), delta_->hidden.end(), *place))
    return std::nullopt;
  return grid_->lines[*place];
}

std::span<const IndexedLine> LineIndex::grid_lines() const { return grid_->lines; }

std::span<const std::uint32_t> LineIndex::hidden_grid_lines() const {
  return delta_ ? std::span<const std::uint32_t>(delta_->hidden) : std::span<const std::uint32_t>();
}

std::span<const IndexedLine> LineIndex::changed() const {
  return delta_ ? std::span<const IndexedLine>(delta_->lines) : std::span<const IndexedLine>();
}

std::size_t LineIndex::changed_lines() const {
  return delta_ ? delta_->hidden.size() + delta_->lines.size() : 0;
}

bool LineIndex::wants_rebuild() const {
  if (!grid_->built) return !grid_->lines.empty() || changed_lines() > 0;
  // Each frame walks the changed lines whole; past a few thousand, or a sizeable share of the
  // track, a fresh grid pays for itself.
  const std::size_t changed = changed_lines();
  return changed > std::max<std::size_t>(4096, grid_->lines.size() / 64);
}

LineIndex LineIndex::edited(std::span<const LineChange> changes) const {
  if (changes.empty()) return *this;
  const auto& lines = grid_->lines;
  std::vector<const LineChange*> sorted;
  sorted.reserve(changes.size());
  for (const LineChange& change : changes) sorted.push_back(&change);
  std::sort(sorted.begin(), sorted.end(), [](const LineChange* a, const LineChange* b) {
    return paint_key(a->scenery, a->id) < paint_key(b->scenery, b->id);
  });
  // Each change decides three things about its line: whether its grid place is hidden, and
  // which new form, if any, is drawn instead. All come out in key order, so the old lists and
  // these merge in one pass.
  std::vector<std::uint32_t> hide, show;  // grid places, ascending
  std::vector<std::uint64_t> dropped;     // keys whose old new form goes
  std::vector<IndexedLine> added;         // new forms, by key
  for (const LineChange* change : sorted) {
    const std::uint64_t key = paint_key(change->scenery, change->id);
    dropped.push_back(key);
    const auto place = place_of(lines, key);
    const bool drawn = change->line && finite(*change->line);
    if (place && drawn && lines[*place] == *change->line) {
      show.push_back(*place);  // back as the grid has it
      continue;
    }
    if (place) hide.push_back(*place);
    if (drawn) added.push_back(*change->line);
  }
  auto delta = std::make_shared<Delta>();
  const std::vector<std::uint32_t> no_places;
  const std::vector<IndexedLine> no_lines;
  const auto& old_hidden = delta_ ? delta_->hidden : no_places;
  const auto& old_lines = delta_ ? delta_->lines : no_lines;
  // hidden = (old ∖ show) ∪ hide
  {
    std::vector<std::uint32_t> kept;
    kept.reserve(old_hidden.size());
    std::set_difference(old_hidden.begin(), old_hidden.end(), show.begin(), show.end(),
                        std::back_inserter(kept));
    delta->hidden.reserve(kept.size() + hide.size());
    std::set_union(kept.begin(), kept.end(), hide.begin(), hide.end(),
                   std::back_inserter(delta->hidden));
  }
  // lines = (old without the changed keys) merged with the new forms
  {
    std::vector<IndexedLine> kept;
    kept.reserve(old_lines.size());
    std::size_t d = 0;
    for (const IndexedLine& line : old_lines) {
      const std::uint64_t key = paint_key(line);
      while (d < dropped.size() && dropped[d] < key) ++d;
      if (d < dropped.size() && dropped[d] == key) continue;
      kept.push_back(line);
    }
    delta->lines.reserve(kept.size() + added.size());
    std::merge(
        kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(delta->lines),
        [](const IndexedLine& a, const IndexedLine& b) { return paint_key(a) < paint_key(b); });
  }
  delta->extent = extent_of(delta->lines);
  LineIndex index;
  index.grid_ = grid_;
  if (!delta->hidden.empty() || !delta->lines.empty()) index.delta_ = std::move(delta);
  return index;
}

LineIndex LineIndex::rebuilt(const std::atomic<bool>* cancel) const {
  BigArray<IndexedLine> lines;
  lines.reserve(size());
  for_each_line([&](const IndexedLine& line) { lines.push_back(line); });
  return LineIndex(std::move(lines), cancel);
}

LineIndex LineIndex::rebased(const LineIndex& fresh, const LineIndex& source,
                             const LineIndex& current) {
  if (!source.same_grid(current)) return current;  // not the lines the grid was built from
  // Only a line changed in `source` or in `current` can differ between the fresh grid (which
  // holds `source`'s lines) and `current`: each is set to its form in `current`.
  std::vector<std::uint64_t> keys;
  const auto collect = [&](const LineIndex& index) {
    if (!index.delta_) return;
    for (const std::uint32_t place : index.delta_->hidden)
      keys.push_back(paint_key(index.grid_->lines[place]));
    for (const IndexedLine& line : index.delta_->lines) keys.push_back(paint_key(line));
  };
  collect(source);
  collect(current);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<LineChange> changes;
  changes.reserve(keys.size());
  for (const std::uint64_t key : keys) {
    const bool scenery = (key >> 32) == 0;
    const auto id = static_cast<std::uint32_t>(key);
    changes.push_back({scenery, id, current.find(scenery, id)});
  }
  return fresh.edited(changes);
}

namespace {

// The lines an index draws, in paint order, one at a time: the grid's less the hidden ones,
// merged with the changed ones. A changed line's grid place is always hidden, so no key comes
// twice.
class Walk {
 public:
  Walk(std::span<const IndexedLine> grid, std::span<const std::uint32_t> hidden,
       std::span<const IndexedLine> extra)
      : grid_(grid), hidden_(hidden), extra_(extra) {}

  const IndexedLine* next() {
    while (g_ < grid_.size() && h_ < hidden_.size() && hidden_[h_] <= g_) {
      if (hidden_[h_] == g_) ++g_;
      ++h_;
    }
    const IndexedLine* from_grid = g_ < grid_.size() ? &grid_[g_] : nullptr;
    const IndexedLine* from_extra = e_ < extra_.size() ? &extra_[e_] : nullptr;
    if (from_extra == nullptr && from_grid == nullptr) return nullptr;
    if (from_extra == nullptr ||
        (from_grid != nullptr && paint_key(*from_grid) < paint_key(*from_extra))) {
      ++g_;
      return from_grid;
    }
    ++e_;
    return from_extra;
  }

 private:
  std::span<const IndexedLine> grid_;
  std::span<const std::uint32_t> hidden_;
  std::span<const IndexedLine> extra_;
  std::size_t g_ = 0, h_ = 0, e_ = 0;
};

// Lines of two lists in paint order that differ: those of one only, and both forms where a
// key's lines differ.
template <class NextA, class NextB>
void merge_differences(NextA&& next_a, NextB&& next_b, std::vector<IndexedLine>& out) {
  const IndexedLine* a = next_a();
  const IndexedLine* b = next_b();
  while (a != nullptr || b != nullptr) {
    if (b == nullptr || (a != nullptr && paint_key(*a) < paint_key(*b))) {
      out.push_back(*a);
      a = next_a();
    } else if (a == nullptr || paint_key(*b) < paint_key(*a)) {
      out.push_back(*b);
      b = next_b();
    } else {
      if (!(*a == *b)) {
        out.push_back(*a);
        out.push_back(*b);
      }
      a = next_a();
      b = next_b();
    }
  }
}

}  // namespace

std::vector<IndexedLine> LineIndex::differences(const LineIndex& a, const LineIndex& b) {
  std::vector<IndexedLine> out;
  if (a.grid_ != b.grid_) {
    // A fresh grid: walk both. Only on a worker, and once per grid.
    Walk wa(a.grid_lines(), a.hidden_grid_lines(), a.changed());
    Walk wb(b.grid_lines(), b.hidden_grid_lines(), b.changed());
    merge_differences([&] { return wa.next(); }, [&] { return wb.next(); }, out);
    return out;
  }
  if (a.delta_ == b.delta_) return out;
  // One grid: a line differs only where it is hidden in one and not the other, or changed in
  // either.
  const auto ha = a.hidden_grid_lines(), hb = b.hidden_grid_lines();
  std::vector<std::uint32_t> toggled;
  std::set_symmetric_difference(ha.begin(), ha.end(), hb.begin(), hb.end(),
                                std::back_inserter(toggled));
  for (const std::uint32_t place : toggled) out.push_back(a.grid_->lines[place]);
  const auto ca = a.changed(), cb = b.changed();
  std::size_t i = 0, j = 0;
  merge_differences([&] { return i < ca.size() ? &ca[i++] : nullptr; },
                    [&] { return j < cb.size() ? &cb[j++] : nullptr; }, out);
  return out;
}

std::optional<LineIndex::CellRange> LineIndex::cells_meeting(Box box) const {
  const Grid& g = *grid_;
  if (!g.extent || !boxes_meet(box, *g.extent)) return std::nullopt;
  if (!g.built) return CellRange{0, 0, 0, 0};
  const Box& e = *g.extent;
  return CellRange{cell_of(box.min_x, e.min_x, g.cell_width, g.columns),
                   cell_of(box.min_y, e.min_y, g.cell_height, g.rows),
                   cell_of(box.max_x, e.min_x, g.cell_width, g.columns),
                   cell_of(box.max_y, e.min_y, g.cell_height, g.rows)};
}

bool LineIndex::visit_all(const CellRange& range) const {
  const Grid& g = *grid_;
  if (!g.built) return true;
  // Past half the grid, gathering the lines costs more than testing them all.
  const std::uint64_t covered = std::uint64_t{range.x1 - range.x0 + 1} * (range.y1 - range.y0 + 1);
  return covered * 2 >= std::uint64_t{g.columns} * g.rows;
}

void LineIndex::gather(const CellRange& range, Box box, std::vector<std::uint32_t>& out) const {
  const Grid& g = *grid_;
  out.clear();
  for (std::uint32_t y = range.y0; y <= range.y1; ++y) {
    const std::size_t row = std::size_t{y} * g.columns;
    out.insert(out.end(), g.cell_lines.begin() + g.cell_start[row + range.x0],
               g.cell_lines.begin() + g.cell_start[row + range.x1 + 1]);
  }
  for (const std::uint32_t i : g.long_lines)
    if (boxes_meet(box_of(g.lines[i]), box)) out.push_back(i);
  const std::size_t gathered = out.size();
  // A bit per line costs a pass over lines / 32 words; below that many lines a sort is cheaper.
  if (gathered * 256 < g.lines.size()) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return;
  }
  // A bit per line, kept behind the gathered numbers, puts them in order and drops repeats.
  // Numbers are written back only below `gathered`, never over the bits.
  const std::size_t words = (g.lines.size() + 31) / 32;
  out.resize(gathered + words, 0);
  std::uint32_t* const bits = out.data() + gathered;
  for (std::size_t j = 0; j < gathered; ++j) bits[out[j] >> 5] |= std::uint32_t{1} << (out[j] & 31);
  std::size_t n = 0;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint32_t b = bits[w]; b != 0; b &= b - 1)
      out[n++] = static_cast<std::uint32_t>(w * 32 + std::countr_zero(b));
  }
  out.resize(n);
}

std::size_t LineIndex::estimate(Box box) const {
  const Grid& g = *grid_;
  const std::size_t extra = delta_ ? delta_->lines.size() : 0;
  const auto range = cells_meeting(box);
  if (!range) return extra;
  if (visit_all(*range)) return g.lines.size() + extra;
  std::size_t total = g.long_lines.size() + extra;
  for (std::uint32_t y = range->y0; y <= range->y1; ++y) {
    const std::size_t row = std::size_t{y} * g.columns;
    total += g.cell_start[row + range->x1 + 1] - g.cell_start[row + range->x0];
  }
  return total;
}

}  // namespace zandolo::canvas
