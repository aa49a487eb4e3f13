#include "zandolo/canvas/draw_list.hpp"

#include <algorithm>
#include <cmath>

namespace zandolo::canvas {

namespace {

// Where a long segment is cut: this far past the canvas edge (beyond the stroke's half width)
// its round cap cannot reach a pixel.
constexpr double cut_margin = 2.0;

PixelRect grown(PixelRect r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// How far from its segment a line can tint a pixel: half its width, where painters draw strokes
// thinner than a pixel one pixel wide (faded), plus antialiasing. Both painters shade a pixel
// within a pixel of the stroke's edge; two pixels are allowed.
double reach(const View& view) { return std::max(stroke_width(view), 1.0) * 0.5 + 2.0; }

}  // namespace

bool clip_segment(double x1, double y1, double dx, double dy, PixelRect box, double& t0,
                  double& t1) {
  t0 = 0.0;
  t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - box.x0, box.x1 - x1, y1 - box.y0, box.y1 - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0.0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  return true;
}

LineMapper::LineMapper(const View& view, PixelRect region)
    : scale_(std::exp2(view.zoom)),
      px_(view.position.x),
      py_(view.position.y),
      cx_(view.width * 0.5),
      cy_(view.height * 0.5),
      meet_(grown(region, reach(view))),
      cut_(grown(whole_canvas(view), reach(view) + cut_margin)) {}

std::optional<Segment> LineMapper::operator()(const IndexedLine& line) const {
  const double x1 = (line.x1 - px_) * scale_ + cx_;
  const double y1 = (line.y1 - py_) * scale_ + cy_;
  const double x2 = (line.x2 - px_) * scale_ + cx_;
  const double y2 = (line.y2 - py_) * scale_ + cy_;
  // Most lines of a big track lie wholly to one side of a band: a few comparisons turn them away.
  if (!(std::max(x1, x2) >= meet_.x0 && std::min(x1, x2) <= meet_.x1 &&
        std::max(y1, y2) >= meet_.y0 && std::min(y1, y2) <= meet_.y1))
    return std::nullopt;
  // Wholly inside: nothing to cut (the usual case when the view holds the whole track).
  if (std::min(x1, x2) >= meet_.x0 && std::max(x1, x2) <= meet_.x1 &&
      std::min(y1, y2) >= meet_.y0 && std::max(y1, y2) <= meet_.y1)
    return Segment{{x1, y1}, {x2, y2}};
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
    return std::nullopt;
  const double dx = x2 - x1, dy = y2 - y1;
  double t0, t1;
  // The stroke meets the region when the segment meets the region grown by its reach; at a
  // corner this may let through a cap that just misses, which paints nothing.
  if (!clip_segment(x1, y1, dx, dy, meet_, t0, t1)) return std::nullopt;
  if (!clip_segment(x1, y1, dx, dy, cut_, t0, t1)) return std::nullopt;
  // Uncut ends keep their exact mapped value.
  return Segment{{t0 == 0.0 ? x1 : x1 + t0 * dx, t0 == 0.0 ? y1 : y1 + t0 * dy},
                 {t1 == 1.0 ? x2 : x1 + t1 * dx, t1 == 1.0 ? y2 : y1 + t1 * dy}};
}

Box track_box(const View& view, PixelRect region) {
  const double unit = std::exp2(-view.zoom);
  const double pad = reach(view) * unit;
  return {view.position.x + (region.x0 - view.width * 0.5) * unit - pad,
          view.position.y + (region.y0 - view.height * 0.5) * unit - pad,
          view.position.x + (region.x1 - view.width * 0.5) * unit + pad,
          view.position.y + (region.y1 - view.height * 0.5) * unit + pad};
}

bool any_visible(const LineIndex& index, const View& view, PixelRect region) {
  const LineMapper map(view, region);
  return index.any_candidate(track_box(view, region),
                             [&](const IndexedLine& line) { return map(line).has_value(); });
}

DrawList draw_list(const LineIndex& index, const View& view) {
  DrawList list{stroke_width(view), {}};
  std::vector<std::uint32_t> scratch;
  for_each_visible(index, view, whole_canvas(view), scratch, [&](Segment s, LineKind kind) {
    list.items.push_back({s, colour_of(kind)});
  });
  return list;
}

Camera fit(const LineIndex& index, double width, double height) {
  const auto extent = index.extent();
  if (!extent || !(width > 0.0) || !(height > 0.0)) return {};
  const double box_width = extent->max_x - extent->min_x;
  const double box_height = extent->max_y - extent->min_y;
  const Point centre{extent->min_x * 0.5 + extent->max_x * 0.5,
                     extent->min_y * 0.5 + extent->max_y * 0.5};
  // Lines all at one point have no size to fit: zooming in would only blow each one up into a
  // disc over the whole canvas.
  if (box_width == 0.0 && box_height == 0.0) return {centre, 0.0};
  // One track unit more than the lines' box takes in the strokes' half widths; 5 % of the
  // canvas on each side is the margin. A side of no length says nothing about the zoom.
  const double by_width = width * 0.9 / (box_width + 1.0);
  const double by_height = height * 0.9 / (box_height + 1.0);
  const double scale = box_width == 0.0    ? by_height
                       : box_height == 0.0 ? by_width
                                           : std::min(by_width, by_height);
  const double zoom = std::isfinite(scale) && scale > 0.0 ? std::log2(scale) : min_zoom;
  return {centre, std::clamp(zoom, min_zoom, max_zoom)};
}

}  // namespace zandolo::canvas
