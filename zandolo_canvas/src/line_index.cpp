#include "zandolo/canvas/line_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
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

Box box_of(const IndexedLine& line) {
  return {std::min(line.x1, line.x2), std::min(line.y1, line.y2), std::max(line.x1, line.x2),
          std::max(line.y1, line.y2)};
}

bool boxes_meet(const Box& a, const Box& b) {
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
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

BigArray<IndexedLine> LineIndex::lines_of(const format_core::Track& track) {
  BigArray<IndexedLine> lines;
  lines.reserve(track.scenery_lines.size() + track.solid_lines.size());
  for (const auto& line : track.scenery_lines) {
    const IndexedLine indexed{line.x1, line.y1, line.x2, line.y2, LineKind::Scenery};
    if (finite(indexed)) lines.push_back(indexed);
  }
  for (const auto& line : track.solid_lines) {
    const IndexedLine indexed{line.x1, line.y1, line.x2, line.y2, solid_kind(line.multiplier)};
    if (finite(indexed)) lines.push_back(indexed);
  }
  return lines;
}

LineIndex::LineIndex(const format_core::Track& track) : LineIndex(lines_of(track)) {}

LineIndex::LineIndex(BigArray<IndexedLine> lines, const std::atomic<bool>* cancel)
    : lines_(std::move(lines)) {
  // Looked at between phases and every `lines_between_checks` lines within them.
  const auto cancelled = [&](std::size_t i = 0) {
    if (cancel == nullptr || i % lines_between_checks != 0) return false;
    if (!cancel->load(std::memory_order_relaxed)) return false;
    *this = LineIndex();
    return true;
  };
  std::erase_if(lines_, [](const IndexedLine& line) { return !finite(line); });
  if (lines_.empty() || cancelled()) return;

  Box extent = box_of(lines_.front());
  for (const auto& line : lines_) {
    const Box b = box_of(line);
    extent = {std::min(extent.min_x, b.min_x), std::min(extent.min_y, b.min_y),
              std::max(extent.max_x, b.max_x), std::max(extent.max_y, b.max_y)};
  }
  extent_ = extent;

  // About one line per cell, cells as square as the track's shape allows.
  const double width = extent.max_x - extent.min_x;
  const double height = extent.max_y - extent.min_y;
  const double count = static_cast<double>(lines_.size());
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
  columns_ = side(columns);
  rows_ = side(rows);
  cell_width_ = width > 0.0 ? width / columns_ : 1.0;
  cell_height_ = height > 0.0 ? height / rows_ : 1.0;
  // Very wide boxes (a track reaching 1e300) can make the division overflow; fall back to one
  // cell along that axis.
  if (!std::isfinite(cell_width_) || cell_width_ <= 0.0) columns_ = 1, cell_width_ = 1.0;
  if (!std::isfinite(cell_height_) || cell_height_ <= 0.0) rows_ = 1, cell_height_ = 1.0;

  const std::size_t cells = std::size_t{columns_} * rows_;
  cell_start_.assign(cells + 1, 0);
  BigArray<CellRange> ranges(lines_.size());
  for (std::uint32_t i = 0; i < lines_.size(); ++i) {
    if (cancelled(i)) return;
    const Box b = box_of(lines_[i]);
    ranges[i] = {cell_of(b.min_x, extent.min_x, cell_width_, columns_),
                 cell_of(b.min_y, extent.min_y, cell_height_, rows_),
                 cell_of(b.max_x, extent.min_x, cell_width_, columns_),
                 cell_of(b.max_y, extent.min_y, cell_height_, rows_)};
    const CellRange& r = ranges[i];
    const std::uint64_t spanned = std::uint64_t{r.x1 - r.x0 + 1} * (r.y1 - r.y0 + 1);
    if (spanned > max_cells_per_line) {
      long_lines_.push_back(i);
      continue;
    }
    for (std::uint32_t y = r.y0; y <= r.y1; ++y)
      for (std::uint32_t x = r.x0; x <= r.x1; ++x) ++cell_start_[std::size_t{y} * columns_ + x + 1];
  }
  if (cancelled()) return;
  for (std::size_t c = 0; c < cells; ++c) cell_start_[c + 1] += cell_start_[c];
  cell_lines_.resize(cell_start_[cells]);
  std::vector<std::uint32_t> fill(cell_start_.begin(), cell_start_.end() - 1);
  std::size_t next_long = 0;
  for (std::uint32_t i = 0; i < lines_.size(); ++i) {
    if (cancelled(i)) return;
    if (next_long < long_lines_.size() && long_lines_[next_long] == i) {
      ++next_long;
      continue;
    }
    const CellRange& r = ranges[i];
    for (std::uint32_t y = r.y0; y <= r.y1; ++y)
      for (std::uint32_t x = r.x0; x <= r.x1; ++x)
        cell_lines_[fill[std::size_t{y} * columns_ + x]++] = i;
  }
}

std::optional<LineIndex::CellRange> LineIndex::cells_meeting(Box box) const {
  if (!extent_ || !boxes_meet(box, *extent_)) return std::nullopt;
  const Box& e = *extent_;
  return CellRange{cell_of(box.min_x, e.min_x, cell_width_, columns_),
                   cell_of(box.min_y, e.min_y, cell_height_, rows_),
                   cell_of(box.max_x, e.min_x, cell_width_, columns_),
                   cell_of(box.max_y, e.min_y, cell_height_, rows_)};
}

bool LineIndex::visit_all(const CellRange& range) const {
  // Past half the grid, gathering the lines costs more than testing them all.
  const std::uint64_t covered = std::uint64_t{range.x1 - range.x0 + 1} * (range.y1 - range.y0 + 1);
  return covered * 2 >= std::uint64_t{columns_} * rows_;
}

void LineIndex::gather(const CellRange& range, Box box, std::vector<std::uint32_t>& out) const {
  out.clear();
  for (std::uint32_t y = range.y0; y <= range.y1; ++y) {
    const std::size_t row = std::size_t{y} * columns_;
    out.insert(out.end(), cell_lines_.begin() + cell_start_[row + range.x0],
               cell_lines_.begin() + cell_start_[row + range.x1 + 1]);
  }
  for (const std::uint32_t i : long_lines_)
    if (boxes_meet(box_of(lines_[i]), box)) out.push_back(i);
  const std::size_t gathered = out.size();
  // A bit per line costs a pass over lines / 32 words; below that many lines a sort is cheaper.
  if (gathered * 256 < lines_.size()) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return;
  }
  // A bit per line, kept behind the gathered numbers, puts them in order and drops repeats.
  // Numbers are written back only below `gathered`, never over the bits.
  const std::size_t words = (lines_.size() + 31) / 32;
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
  const auto range = cells_meeting(box);
  if (!range) return 0;
  if (visit_all(*range)) return lines_.size();
  std::size_t total = long_lines_.size();
  for (std::uint32_t y = range->y0; y <= range->y1; ++y) {
    const std::size_t row = std::size_t{y} * columns_;
    total += cell_start_[row + range->x1 + 1] - cell_start_[row + range->x0];
  }
  return total;
}

}  // namespace zandolo::canvas
