#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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
};

/// The lines of one track in paint order (scenery first, then solid, each in list order) and a
/// uniform grid over them, built once per loaded track, so a frame only visits the lines near
/// the view. A line with a coordinate that is not finite is never drawn and is left out.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(const format_core::Track& track);
  /// From lines already taken out of a track, so the grid can be built away from the track.
  /// Raising `cancel` stops the build within a few thousand lines and leaves an empty index:
  /// the grid of a track that was replaced or a window that closed is not worth finishing.
  explicit LineIndex(BigArray<IndexedLine> lines, const std::atomic<bool>* cancel = nullptr);

  /// The drawable lines of a track in paint order; the only part that reads the track.
  [[nodiscard]] static BigArray<IndexedLine> lines_of(const format_core::Track& track);

  /// Every drawable line, in paint order.
  [[nodiscard]] std::span<const IndexedLine> lines() const { return lines_; }
  /// The box around every drawable line; absent for a track with none.
  [[nodiscard]] std::optional<Box> extent() const { return extent_; }

  /// Hands `visit(line_number)` every line whose box may meet `box`, in paint order, each once.
  /// A view that covers much of the track visits every line instead of sorting most of them.
  template <class Visit>
  void for_each_candidate(Box box, std::vector<std::uint32_t>& scratch, Visit&& visit) const;

  /// Whether `test(line_number)` holds for some line whose box may meet `box`; stops at the first.
  /// Walks the cells without gathering, so a view over an empty stretch of a big track is cheap.
  template <class Test>
  [[nodiscard]] bool any_candidate(Box box, Test&& test) const;

  /// About how many lines `for_each_candidate` would visit for `box`; cheap.
  [[nodiscard]] std::size_t estimate(Box box) const;

 private:
  struct CellRange {
    std::uint32_t x0, y0, x1, y1;
  };
  [[nodiscard]] std::optional<CellRange> cells_meeting(Box box) const;
  [[nodiscard]] bool visit_all(const CellRange& range) const;
  void gather(const CellRange& range, Box box, std::vector<std::uint32_t>& out) const;

  BigArray<IndexedLine> lines_;
  std::optional<Box> extent_;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  double cell_width_ = 1.0;
  double cell_height_ = 1.0;
  std::vector<std::uint32_t> cell_start_;  // rows_ * columns_ + 1 offsets into cell_lines_
  BigArray<std::uint32_t> cell_lines_;     // line numbers per cell, ascending
  std::vector<std::uint32_t> long_lines_;  // lines across too many cells to list in each
};

template <class Visit>
void LineIndex::for_each_candidate(Box box, std::vector<std::uint32_t>& scratch,
                                   Visit&& visit) const {
  const auto range = cells_meeting(box);
  if (!range) return;
  if (visit_all(*range)) {
    for (std::uint32_t i = 0; i < lines_.size(); ++i) visit(i);
    return;
  }
  gather(*range, box, scratch);
  for (const std::uint32_t i : scratch) visit(i);
}

template <class Test>
bool LineIndex::any_candidate(Box box, Test&& test) const {
  const auto range = cells_meeting(box);
  if (!range) return false;
  for (std::uint32_t y = range->y0; y <= range->y1; ++y) {
    const std::size_t row = std::size_t{y} * columns_;
    for (std::uint32_t k = cell_start_[row + range->x0]; k < cell_start_[row + range->x1 + 1]; ++k)
      if (test(cell_lines_[k])) return true;
  }
  for (const std::uint32_t i : long_lines_)
    if (test(i)) return true;
  return false;
}

}  // namespace zandolo::canvas
