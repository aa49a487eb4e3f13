#pragma once

#include <atomic>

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

/// Where the canvas's view lies on the overview, in overview pixels; it may reach past the
/// overview's edges.
[[nodiscard]] canvas::PixelRect view_rect(const canvas::View& overview,
                                          const canvas::View& canvas_view);

/// The track point under a pixel of the overview: where a click there moves the canvas centre.
[[nodiscard]] canvas::Point track_point(const canvas::View& overview, canvas::Point pixel);

}  // namespace zandolo::studio::overview
