#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <atomic>
#include <optional>
#include <vector>

#include "zandolo/studio/draw_list.hpp"
#include "zandolo/studio/line_index.hpp"

namespace zandolo::studio {

/// The QColor of a canvas colour.
[[nodiscard]] QColor to_qcolor(canvas::Colour colour);

/// Fills `region` of `image` (a canvas-sized RGB32 picture) white and paints, antialiased and in
/// paint order, every line whose stroke meets it; pixels outside the region stay as they were.
/// Each pixel is shaded from the lines alone, so a region matches the whole frame to the bit.
/// Returns false when `cancel` was raised first (the region is then unfinished).
bool paint_region(QImage& image, const canvas::LineIndex& index, const canvas::View& view,
                  QRect region, const std::atomic<bool>* cancel = nullptr);

/// A whole frame. With `threads` above one it is painted in horizontal bands taken by that many
/// threads; every band paints the same segments as a single pass would, so the pictures match.
/// Empty when cancelled.
/// `reuse`, when it has the frame's size and no other owner, is painted over instead of a fresh
/// picture: a fresh 1200 × 800 picture costs a thousand page faults.
[[nodiscard]] QImage render_frame(const canvas::LineIndex& index, const canvas::View& view,
                                  int threads = 1, const std::atomic<bool>* cancel = nullptr,
                                  QImage reuse = {});

/// The whole-pixel shift from a picture of `from` to one of `to`, when `to` only pans: same
/// size and zoom, and the track moved by a whole number of pixels.
[[nodiscard]] std::optional<QPoint> pan_shift(const canvas::View& from, const canvas::View& to);

/// The parts of a canvas of `size` that a picture shifted by `shift` leaves uncovered.
[[nodiscard]] std::vector<QRect> exposed_strips(QSize size, QPoint shift);

/// The parts of a picture of `view`, panned by `shift` from the last one, that the move cannot
/// carry over: around every line reaching past the old or the new canvas edge.
[[nodiscard]] std::vector<QRect> lines_cut_differently(QSize size, QPoint shift,
                                                       const canvas::View& view,
                                                       const canvas::LineIndex& index);

/// Turns `picture` of `from` into a picture of `to` by moving the pixels it already has and
/// painting only the strips that came into view and the lines cut at an edge. False, and nothing changed, when `to` is not
/// a pan of `from`.
bool scroll_frame(QImage& picture, const canvas::View& from, const canvas::View& to,
                  const canvas::LineIndex& index);

}  // namespace zandolo::studio
