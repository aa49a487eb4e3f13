#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/viewport.hpp"

namespace zandolo::canvas {

/// Four components from 0 to 1. Fixed: the canvas does not follow the window theme.
struct Colour {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  bool operator==(const Colour&) const = default;
};

inline constexpr Colour background_colour{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Colour scenery_colour{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Colour standard_colour{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Colour acceleration_colour{1.0f, 0.0f, 0.0f, 1.0f};

[[nodiscard]] constexpr Colour colour_of(LineKind kind) {
  switch (kind) {
    case LineKind::Scenery:
      return scenery_colour;
    case LineKind::Standard:
      return standard_colour;
    case LineKind::Acceleration:
      return acceleration_colour;
  }
  return acceleration_colour;
}

/// The camera and the canvas size in pixels: everything a frame depends on besides the lines.
struct View {
  Point position;
  double zoom = 0.0;
  double width = 0.0;
  double height = 0.0;
  /// Pixels; 0 draws every line one track unit wide (2^zoom), as the canvas does. Benchmarks
  /// fix it to time thin and thick strokes at one zoom.
  double line_width = 0.0;
  /// Strokes narrower than one pixel are drawn one pixel wide at full colour, so a zoomed-out
  /// track stays visible; off, they fade by their width.
  bool hairlines = false;
  bool operator==(const View&) const = default;
};

/// One track unit at the current scale, as every line is drawn.
[[nodiscard]] inline double stroke_width(double zoom) { return std::exp2(zoom); }
[[nodiscard]] inline double stroke_width(const View& view) {
  const double width = view.line_width > 0.0 ? view.line_width : stroke_width(view.zoom);
  return view.hairlines ? std::max(width, 1.0) : width;
}

/// A region of the canvas in pixels, [x0, x1) × [y0, y1).
struct PixelRect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  bool operator==(const PixelRect&) const = default;
};

/// Liang-Barsky: the parameter range [t0, t1] of the segment from (x1, y1) along (dx, dy) that
/// lies inside `box`, edges included; false when none of it does. Any unit, pixels or track.
[[nodiscard]] bool clip_segment(double x1, double y1, double dx, double dy, PixelRect box,
                                double& t0, double& t1);

[[nodiscard]] inline PixelRect whole_canvas(const View& view) {
  return {0.0, 0.0, view.width, view.height};
}

/// A straight segment in canvas pixels.
struct Segment {
  Point a;
  Point b;
  bool operator==(const Segment&) const = default;
};

/// Maps lines to canvas pixels: subtract the camera in double, then scale, then centre; what
/// depends only on the view is worked out once. A line is absent when its stroke, with a pixel
/// of antialiasing around it, misses `region`. A segment reaching far past the canvas is cut a
/// little beyond its edge (where its cap cannot show), so painters never see huge coordinates;
/// the cut does not depend on `region`, so a band of the canvas paints exactly what the whole
/// frame does.
class LineMapper {
 public:
  LineMapper(const View& view, PixelRect region);
  [[nodiscard]] std::optional<Segment> operator()(const IndexedLine& line) const;

 private:
  double scale_, px_, py_, cx_, cy_;
  PixelRect meet_;  // the region grown by a stroke's reach
  PixelRect cut_;   // the canvas grown past where a cap could show
};

/// The track box that can hold lines whose stroke meets `region`.
[[nodiscard]] Box track_box(const View& view, PixelRect region);

/// Hands `paint(segment, kind)` every line whose stroke meets `region`, in paint order.
template <class Paint>
void for_each_visible(const LineIndex& index, const View& view, PixelRect region,
                      std::vector<std::uint32_t>& scratch, Paint&& paint) {
  const LineMapper map(view, region);
  index.for_each_candidate(track_box(view, region), scratch, [&](const IndexedLine& line) {
    if (const auto segment = map(line)) paint(*segment, line.kind);
  });
}

/// Whether any line's stroke meets `region`: false for a track lying wholly outside the view.
[[nodiscard]] bool any_visible(const LineIndex& index, const View& view, PixelRect region);

struct DrawItem {
  Segment segment;
  Colour colour;
  bool operator==(const DrawItem&) const = default;
};

/// One frame: a white background, then every item stroked in order with round caps and joins.
struct DrawList {
  double stroke_width = 1.0;
  std::vector<DrawItem> items;
};

[[nodiscard]] DrawList draw_list(const LineIndex& index, const View& view);

/// Centre and zoom showing every line with a small margin; the first view for a track without
/// lines or a canvas without area. Lines all at one point are shown at one pixel per unit, and a
/// box without width (or height) is fitted by its other side alone.
struct Camera {
  Point position;
  double zoom = 0.0;
  bool operator==(const Camera&) const = default;
};
[[nodiscard]] Camera fit(const LineIndex& index, double width, double height);

}  // namespace zandolo::canvas
