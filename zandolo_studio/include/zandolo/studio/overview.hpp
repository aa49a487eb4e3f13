#pragma once

#include <atomic>
#include <vector>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/rasteriser.hpp"

/// The inspector's small picture of the whole track, with the canvas's view marked on it.
namespace zandolo::studio::overview {

/// The whole track fitted into `width` × `height` pixels, thin strokes drawn one pixel wide so
/// a million lines squeezed into a thumbnail still show.
[[nodiscard]] canvas::View fitted_view(const canvas::LineIndex& index, int width, int height);

/// The picture of `view`, in bands over `threads` threads; empty when `cancel` was raised first.
[[nodiscard]] canvas::PixelBuffer render(const canvas::LineIndex& index, const canvas::View& view,
                                         int threads = 1,
                                         const std::atomic<bool>* cancel = nullptr);

/// The pixels of a picture of `view` that a change of the lines from `before` to `after` may
/// recolour: around each changed line's stroke, where it was and where it is, in tiles joined
/// into runs along each row of tiles. Empty when nothing drawn changed.
[[nodiscard]] std::vector<canvas::PixelBox> changed_pixels(const canvas::View& view,
                                                           const canvas::LineIndex& before,
                                                           const canvas::LineIndex& after);

/// Brings `picture`, drawn of `before` through `view`, up to `after` by painting again only the
/// `changed_pixels`: the same picture as `render(after, view)`, at the cost of the lines edited.
/// False when `cancel` was raised first (the picture is then unfinished).
bool patch(canvas::PixelBuffer& picture, const canvas::View& view, const canvas::LineIndex& before,
           const canvas::LineIndex& after, const std::atomic<bool>* cancel = nullptr);

/// Where the canvas's view lies on the overview, in overview pixels; it may reach past the
/// overview's edges.
[[nodiscard]] canvas::PixelRect view_rect(const canvas::View& overview,
                                          const canvas::View& canvas_view);

/// The track point under a pixel of the overview: where a click there moves the canvas centre.
[[nodiscard]] canvas::Point track_point(const canvas::View& overview, canvas::Point pixel);

}  // namespace zandolo::studio::overview
