/*
 * Keeps a small picture of the whole track and maps between it and the main canvas. The view is
 * fitted once to the line index, and the picture is rendered from that view. After an edit, the
 * old and new indexes are compared, the changed lines are spread over a grid of tiles, and only
 * those tiles are painted again. Two further mappings give the canvas's outline on the picture and
 * the track point under a pixel.
 */
#include "zandolo/studio/overview.hpp"

#include <algorithm>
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

namespace {

// Pixels per side of the squares the changed pixels are gathered in: a change marks whole
// tiles, so a stroke of many edits still repaints a handful of boxes.
constexpr int tile = 8;

}  // namespace

// Boxes cover where a changed line was as well as where it is now, because differences compares
// both indexes. They never overlap, since each dirty tile goes into one run of its row.
std::vector<canvas::PixelBox> changed_pixels(const canvas::View& view,
                                             const canvas::LineIndex& before,
                                             const canvas::LineIndex& after) {
  std::vector<canvas::PixelBox> boxes;
  const int width = int(view.width), height = int(view.height);
  if (width <= 0 || height <= 0) return boxes;
  const std::vector<canvas::IndexedLine> changed = canvas::LineIndex::differences(before, after);
  if (changed.empty()) return boxes;
  // Rounded up so a partial tile at the edge counts: a width of 100 gives 13 columns.
  const int columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;
  std::vector<std::uint8_t> dirty(std::size_t(columns) * rows, 0);
  const double scale = std::exp2(view.zoom);
  // A stroke's antialiased reach past its centre line, and a pixel to spare for rounding.
  const double reach = std::max(canvas::stroke_width(view) * 0.5, 0.5) + 1.5;
  const auto tile_of = [](double v, int count) {
    // Clamping puts a line that starts off the picture into the edge tile: -3 gives tile 0.
    return int(std::clamp(std::floor(v / tile), 0.0, double(count - 1)));
  };
  for (const canvas::IndexedLine& line : changed) {
    const double ax = (line.x1 - view.position.x) * scale + view.width * 0.5;
    const double ay = (line.y1 - view.position.y) * scale + view.height * 0.5;
    const double bx = (line.x2 - view.position.x) * scale + view.width * 0.5;
    const double by = (line.y2 - view.position.y) * scale + view.height * 0.5;
    const double x0 = std::min(ax, bx) - reach, x1 = std::max(ax, bx) + reach;
    const double y0 = std::min(ay, by) - reach, y1 = std::max(ay, by) + reach;
    // Written as a negated test so that a NaN coordinate, which fails every comparison, skips the
    // line before it is turned into a tile number.
    if (!(x1 >= 0.0 && x0 < view.width && y1 >= 0.0 && y0 < view.height)) continue;
    const int tx0 = tile_of(x0, columns), tx1 = tile_of(x1, columns);
    const int ty0 = tile_of(y0, rows), ty1 = tile_of(y1, rows);
    for (int ty = ty0; ty <= ty1; ++ty)
      std::fill(dirty.begin() + std::ptrdiff_t(ty) * columns + tx0,
                dirty.begin() + std::ptrdiff_t(ty) * columns + tx1 + 1, 1);
  }
  const canvas::PixelBox whole{0, 0, width, height};
  for (int ty = 0; ty < rows; ++ty) {
    for (int tx = 0; tx < columns;) {
      if (!dirty[std::size_t(ty) * columns + tx]) {
        ++tx;
        continue;
      }
      const int first = tx;
      while (tx < columns && dirty[std::size_t(ty) * columns + tx]) ++tx;
      // Neighbouring dirty tiles in a row become one box, cut to the picture. With a width of 100,
      // a run of only column 12 starts at 96 and is cut from 8 pixels to 4.
      boxes.push_back(
          canvas::PixelBox{first * tile, ty * tile, (tx - first) * tile, tile}.intersected(whole));
    }
  }
  return boxes;
}

// The picture must show the before index under this same view, as only the differences are
// painted. On false some boxes may already be painted, so the picture can be a mix of both states.
bool patch(canvas::PixelBuffer& picture, const canvas::View& view, const canvas::LineIndex& before,
           const canvas::LineIndex& after, const std::atomic<bool>* cancel) {
  for (const canvas::PixelBox& box : changed_pixels(view, before, after))
    if (!canvas::paint_region(picture, after, view, box, cancel)) return false;
  return true;
}

canvas::PixelRect view_rect(const canvas::View& overview, const canvas::View& canvas_view) {
  // The canvas shows width / 2^zoom track units across; on the overview that is scaled by its
  // own 2^zoom.
  const double to_overview = std::exp2(overview.zoom);
  // A canvas 800 pixels wide at zoom 1 shows 400 track units; on an overview at zoom -2 that is
  // 100 pixels, so half_w is 50.
  const double half_w = canvas_view.width * 0.5 * std::exp2(-canvas_view.zoom) * to_overview;
  const double half_h = canvas_view.height * 0.5 * std::exp2(-canvas_view.zoom) * to_overview;
  const double cx =
      (canvas_view.position.x - overview.position.x) * to_overview + overview.width * 0.5;
  const double cy =
      (canvas_view.position.y - overview.position.y) * to_overview + overview.height * 0.5;
  return {cx - half_w, cy - half_h, cx + half_w, cy + half_h};
}

// The inverse of the mapping used for drawing: the middle pixel gives the view's own position.
canvas::Point track_point(const canvas::View& overview, canvas::Point pixel) {
  const double to_track = std::exp2(-overview.zoom);
  return {overview.position.x + (pixel.x - overview.width * 0.5) * to_track,
          overview.position.y + (pixel.y - overview.height * 0.5) * to_track};
}

}  // namespace zandolo::studio::overview
