/*
 * Decides how the next frame gets on screen, from the cheapest way to the dearest: show the
 * picture as it is, scroll it, paint it here, or leave it to a worker. Each choice past the first
 * rests on an estimated cost held against a fixed limit. A separate calculation places an old
 * picture under a new view.
 */
#include "zandolo/studio/frame_policy.hpp"

#include <algorithm>
#include <cmath>

#include "zandolo/canvas/rasteriser.hpp"

namespace zandolo::studio::frame_policy {

namespace {

double cost_of(const canvas::LineIndex& index, const canvas::View& view, canvas::PixelBox region) {
  return canvas::frame_cost(index, view, region, lines_weighed_at_once);
}

bool small_enough_here(double cost) { return cost <= pixels_painted_at_once; }

}  // namespace

FramePlan plan_frame(const canvas::LineIndex& index, const canvas::View& view,
                     const std::optional<canvas::View>& shown, bool worker_busy, int threads) {
  if (shown && *shown == view) return {FrameStep::Show};
  // A pan moves the pixels it has and paints only what came into view.
  if (shown && !worker_busy) {
    // Without a pure pan, or with the worker busy, the choice falls through to painting the whole
    // frame.
    if (const auto shift = canvas::pan_shift(*shown, view)) {
      const int width = int(view.width), height = int(view.height);
      double cost = 0.0;
      for (const canvas::PixelBox& strip : canvas::exposed_strips(width, height, *shift))
        cost += cost_of(index, view, strip);
      // The lines cut differently are looked up only while the strips alone are still within the
      // limit; their cost then joins the same sum.
      if (small_enough_here(cost)) {
        for (const canvas::PixelBox& rect :
             canvas::lines_cut_differently(width, height, *shift, view, index))
          cost += cost_of(index, view, rect);
      }
      if (small_enough_here(cost)) return {FrameStep::Scroll};
    }
  }
  return plan_whole_frame(index, view, threads);
}

FramePlan plan_whole_frame(const canvas::LineIndex& index, const canvas::View& view, int threads) {
  const double cost = cost_of(index, view, {0, 0, int(view.width), int(view.height)});
  if (!small_enough_here(cost)) return {FrameStep::PaintOnWorker};
  // The limit is inclusive, and a thread count of zero or less still gives one band.
  return {FrameStep::PaintHere, cost >= pixels_worth_bands ? std::max(1, threads) : 1};
}

StandIn stand_in(const canvas::View& picture, const canvas::View& view) {
  // Scaled by the zoom change about the old centre, moved by the camera's move.
  const double scale = std::exp2(view.zoom);
  // Going from zoom 1 to zoom 2 gives a k of 2, so the old picture is drawn at twice its size.
  const double k = std::exp2(view.zoom - picture.zoom);
  return {{view.width * 0.5 + (picture.position.x - view.position.x) * scale,
           view.height * 0.5 + (picture.position.y - view.position.y) * scale},
          k,
          k < 1.0,
          k <= most_stand_in_scale};
}

}  // namespace zandolo::studio::frame_policy
