#include "zandolo/studio/overview.hpp"

#include <cmath>

namespace zandolo::studio::overview {

canvas::View fitted_view(const canvas::LineIndex& index, int width, int height) {
  const canvas::Camera camera = canvas::fit(index, width, height);
  canvas::View view{camera.position, camera.zoom, double(width), double(height)};
  view.hairlines = true;
  return view;
}

canvas::PixelBuffer render(const canvas::LineIndex& index, const canvas::View& view, int threads,
                           const std::atomic<bool>* cancel) {
  return canvas::render_frame(index, view, threads, cancel);
}

canvas::PixelRect view_rect(const canvas::View& overview, const canvas::View& canvas_view) {
  // The canvas shows width / 2^zoom track units across; on the overview that is scaled by its
  // own 2^zoom.
  const double to_overview = std::exp2(overview.zoom);
  const double half_w = canvas_view.width * 0.5 * std::exp2(-canvas_view.zoom) * to_overview;
  const double half_h = canvas_view.height * 0.5 * std::exp2(-canvas_view.zoom) * to_overview;
  const double cx =
      (canvas_view.position.x - overview.position.x) * to_overview + overview.width * 0.5;
  const double cy =
      (canvas_view.position.y - overview.position.y) * to_overview + overview.height * 0.5;
  return {cx - half_w, cy - half_h, cx + half_w, cy + half_h};
}

canvas::Point track_point(const canvas::View& overview, canvas::Point pixel) {
  const double to_track = std::exp2(-overview.zoom);
  return {overview.position.x + (pixel.x - overview.width * 0.5) * to_track,
          overview.position.y + (pixel.y - overview.height * 0.5) * to_track};
}

}  // namespace zandolo::studio::overview
