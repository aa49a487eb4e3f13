#include "zandolo/canvas/rasteriser.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zandolo::canvas {

namespace {

// What mapping and culling one line costs, in pixels shaded.
constexpr double cost_per_line = 64.0;

// Pixel bounds of strokes, which lie within a few million pixels of the canvas.
int floor_int(double v) {
  const int i = int(std::clamp(v, -1e9, 1e9));
  return i - (v < i);
}
int ceil_int(double v) {
  const int i = int(std::clamp(v, -1e9, 1e9));
  return i + (v > i);
}

// A pixel under partly covering strokes weighing this much since the last stroke covering it
// whole starts from white under the earliest of them: what lay below shows by less than a
// level under strong strokes, and by a shade under a pile of faint ones. Each partial stroke
// weighs its alpha out of 256, and at least `least_weight`, so no pixel costs more than 64.
constexpr int enough_weight = 2048;
constexpr int least_weight = 32;
// Only strokes whose box holds this many pixels weigh anything or count towards the plain way's
// budget: however many small strokes pile up, they cost their own few pixels each.
constexpr double big_stroke_pixels = 256.0;

#if defined(__SSE2__)
using Lanes = __m128i;
#else
struct Lanes {
  std::uint32_t v[4];
};
#endif

// One line's stroke over an RGB32 picture: every pixel is shaded by the distance from its
// centre to the segment, as the GPU path shades it. A pixel's shade depends only on the pixel
// and the line, never on the region being painted, so a band, a strip or a scrolled picture
// comes out exactly as the whole frame does. Lines thinner than a pixel are drawn a pixel wide
// and faded by their width.
class Capsule {
 public:
  Capsule(const Segment& s, double width)
      : ax_(s.a.x), ay_(s.a.y), dx_(s.b.x - s.a.x), dy_(s.b.y - s.a.y) {
    const double half = width * 0.5;
    reach_ = reach_of(width);
    fade_ = float(std::min(2.0 * half, 1.0));
    reach_f_ = float(reach_);
    inverse_dy_ = dy_ != 0.0 ? 1.0 / dy_ : 0.0;
    // Pixel centres relative to the line's start, as a whole pixel plus a fraction, so the
    // shading works in float from the pixel's own number alone.
    origin_x_ = floor_int(ax_);
    origin_y_ = floor_int(ay_);
    centre_x_ = float(origin_x_ + 0.5 - ax_);
    centre_y_ = float(origin_y_ + 0.5 - ay_);
    dx_f_ = float(dx_);
    dy_f_ = float(dy_);
    const float length2 = dx_f_ * dx_f_ + dy_f_ * dy_f_;
    inverse_length2_ = length2 > 0.0f ? 1.0f / length2 : 0.0f;
    const double x_min = std::min(ax_, ax_ + dx_), x_max = std::max(ax_, ax_ + dx_);
    box_left_ = ceil_int(x_min - reach_ - 0.5);
    box_right_ = floor_int(x_max + reach_ - 0.5);
    const double y_min = std::min(ay_, ay_ + dy_), y_max = std::max(ay_, ay_ + dy_);
    big_ = (double(box_right_) - box_left_ + 1.0) *
               (double(floor_int(y_max + reach_ - 0.5)) - ceil_int(y_min - reach_ - 0.5) + 1.0) >=
           big_stroke_pixels;
  }

  // The rows of `clip` the stroke tints; false when none.
  bool rows(PixelBox clip, int& top, int& bottom) const {
    const double y_min = std::min(ay_, ay_ + dy_), y_max = std::max(ay_, ay_ + dy_);
    top = std::max(clip.top(), ceil_int(y_min - reach_ - 0.5));
    bottom = std::min(clip.bottom(), floor_int(y_max + reach_ - 0.5));
    return top <= bottom;
  }

  // The columns of `clip` the stroke may tint in rows `y0` to `y1`; false when none. A stroke
  // no wider than four pixels (most lines of a zoomed-out track) is shaded over its whole box,
  // in one group of four per row; pixels out of its reach take no colour.
  bool columns(int y0, int y1, PixelBox clip, int& left, int& right) const {
    if (box_right_ - box_left_ < 4 || dy_ == 0.0) {
      left = std::max(clip.left(), box_left_);
      right = std::min(clip.right(), box_right_);
      return left <= right;
    }
    // The part of the segment within reach of these rows, then reach either side of it.
    double t0 = (y0 + 0.5 - reach_ - ay_) * inverse_dy_;
    double t1 = (y1 + 0.5 + reach_ - ay_) * inverse_dy_;
    if (t0 > t1) std::swap(t0, t1);
    t0 = std::max(t0, 0.0);
    t1 = std::min(t1, 1.0);
    if (t0 > t1) return false;
    const double xa = ax_ + t0 * dx_, xb = ax_ + t1 * dx_;
    left = std::max(clip.left(), ceil_int(std::min(xa, xb) - reach_ - 0.5));
    right = std::min(clip.right(), floor_int(std::max(xa, xb) + reach_ - 0.5));
    return left <= right;
  }

  // Whether the stroke's box is big enough to count towards a pile: a pile of small strokes
  // costs no more than the strokes, so it is painted whole.
  [[nodiscard]] bool big() const { return big_; }

  // How far from the segment a pixel centre takes any colour.
  [[nodiscard]] double reach() const { return reach_; }
  [[nodiscard]] static double reach_of(double width) { return std::max(width * 0.5, 0.5) + 0.5; }

  [[nodiscard]] float row_centre(int y) const { return float(y - origin_y_) + centre_y_; }

#if defined(__SSE2__)
  // The cover of four pixels of a row, from 0 to 256; lanes past `right` get nothing, so a
  // pixel comes out the same whichever lane it fell in.
  [[nodiscard, gnu::always_inline]] Lanes alphas(int x, float py, int right) const {
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128 dx = _mm_set1_ps(dx_f_), dy = _mm_set1_ps(dy_f_);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 vpy = _mm_set1_ps(py);
    const __m128 py_dy = _mm_mul_ps(vpy, dy);
    const __m128i column = _mm_add_epi32(_mm_set1_epi32(x - origin_x_), lanes);
    const __m128 px = _mm_add_ps(_mm_cvtepi32_ps(column), _mm_set1_ps(centre_x_));
    const __m128 along =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(px, dx), py_dy), _mm_set1_ps(inverse_length2_));
    const __m128 t = _mm_min_ps(_mm_max_ps(along, zero), one);
    const __m128 ex = _mm_sub_ps(px, _mm_mul_ps(t, dx));
    const __m128 ey = _mm_sub_ps(vpy, _mm_mul_ps(t, dy));
    const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)));
    const __m128 cover =
        _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(reach_f_), distance), zero), one),
                   _mm_set1_ps(fade_));
    const __m128i alpha =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cover, _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)));
    const __m128i past =
        _mm_cmpgt_epi32(_mm_add_epi32(_mm_set1_epi32(x), lanes), _mm_set1_epi32(right));
    return _mm_andnot_si128(past, alpha);
  }
#else
  [[nodiscard, gnu::always_inline]] Lanes alphas(int x, float py, int right) const {
    Lanes out{};
    for (int k = 0; k < 4 && x + k <= right; ++k) {
      const float px = float(x + k - origin_x_) + centre_x_;
      const float t = std::clamp((px * dx_f_ + py * dy_f_) * inverse_length2_, 0.0f, 1.0f);
      const float ex = px - t * dx_f_, ey = py - t * dy_f_;
      const float cover = std::clamp(reach_f_ - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f) * fade_;
      out.v[k] = std::uint32_t(cover * 256.0f + 0.5f);
    }
    return out;
  }
#endif

 private:
  // Where the rows and columns go, in double; the shade of a pixel, within a few hundred
  // pixels of the line's start, in float, which is ample for 1/256 steps.
  double ax_, ay_, dx_, dy_, reach_, inverse_dy_;
  int origin_x_, origin_y_, box_left_, box_right_;
  bool big_;
  float centre_x_, centre_y_, dx_f_, dy_f_, reach_f_, fade_, inverse_length2_;
};

// `alpha` of 256 is the colour itself. Red and blue, then green, each in a 16-bit lane; the
// channels blend alike, so the byte order of a pixel does not matter here.
std::uint32_t blend(std::uint32_t under, std::uint32_t over, std::uint32_t alpha) {
  const std::uint32_t keep = 256 - alpha;
  const std::uint32_t rb =
      (((under & 0xff00ff) * keep + (over & 0xff00ff) * alpha + 0x800080) >> 8) & 0xff00ff;
  const std::uint32_t g =
      (((under & 0xff00) * keep + (over & 0xff00) * alpha + 0x8000) >> 8) & 0xff00;
  return (over & 0xff000000u) | rb | g;
}

#if defined(__SSE2__)
std::uint32_t lane(Lanes v, int k) {
  alignas(16) std::uint32_t out[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
  return out[k];
}

// Four pixels from `x` on. Up to `clip_right` the row is the painter's own, so whole groups of
// four are read and written back there (a lane of no alpha writes back what it read).
[[gnu::always_inline]] inline void blend_group(std::uint32_t* row, int x, int clip_right,
                                               Lanes alpha, std::uint32_t colour) {
  if (x + 3 <= clip_right) {
    const __m128i over = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128());
    // Each channel in a 16-bit lane: under × (256 − alpha) + over × alpha fits.
    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i a16 = _mm_packs_epi32(alpha, alpha);
    const __m128i a_pairs = _mm_unpacklo_epi16(a16, a16);
    const auto mix = [&](__m128i below, __m128i a) {
      const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), a);
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(below, keep), _mm_mullo_epi16(over, a)),
                        _mm_set1_epi16(128));
      return _mm_srli_epi16(sum, 8);
    };
    const __m128i low =
        mix(_mm_unpacklo_epi8(under, _mm_setzero_si128()), _mm_unpacklo_epi32(a_pairs, a_pairs));
    const __m128i high =
        mix(_mm_unpackhi_epi8(under, _mm_setzero_si128()), _mm_unpackhi_epi32(a_pairs, a_pairs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(low, high));
    return;
  }
  alignas(16) std::uint32_t alphas[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(alphas), alpha);
  for (int k = 0; k < 4 && x + k <= clip_right; ++k)
    if (alphas[k] != 0) row[x + k] = blend(row[x + k], colour, alphas[k]);
}

// Which of the four pixels take any colour, as bits 0 to 3.
std::uint32_t tinted_lanes(Lanes alpha) {
  return std::uint32_t(
      _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(alpha, _mm_setzero_si128()))));
}

// The alphas of the pixels whose painting has started by line `line`.
Lanes from_start(Lanes alpha, const std::int32_t* starts, std::int32_t line) {
  const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts));
  return _mm_andnot_si128(_mm_cmpgt_epi32(start, _mm_set1_epi32(line)), alpha);
}

// Weighs the partly covering strokes on four pixels since the last one covering them whole.
void weigh_partial(std::uint16_t* weights, Lanes alpha, bool big) {
  // Alphas and weights stay below 2^15: each 32-bit lane's upper half is zero.
  __m128i w = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights)),
                                 _mm_setzero_si128());
  const __m128i whole = _mm_cmpeq_epi32(alpha, _mm_set1_epi32(256));
  const __m128i partial = _mm_andnot_si128(whole, _mm_cmpgt_epi32(alpha, _mm_setzero_si128()));
  const __m128i weight = _mm_and_si128(_mm_and_si128(partial, _mm_set1_epi32(big ? -1 : 0)),
                                       _mm_max_epi16(alpha, _mm_set1_epi32(least_weight)));
  w = _mm_andnot_si128(whole, _mm_add_epi32(w, weight));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(weights), _mm_packs_epi32(w, w));
}
#else
std::uint32_t lane(Lanes v, int k) { return v.v[k]; }

[[gnu::always_inline]] inline void blend_group(std::uint32_t* row, int x, int clip_right,
                                               Lanes alpha, std::uint32_t colour) {
  for (int k = 0; k < 4 && x + k <= clip_right; ++k)
    if (alpha.v[k] != 0) row[x + k] = blend(row[x + k], colour, alpha.v[k]);
}

std::uint32_t tinted_lanes(Lanes alpha) {
  std::uint32_t bits = 0;
  for (int k = 0; k < 4; ++k)
    if (alpha.v[k] != 0) bits |= 1u << k;
  return bits;
}

Lanes from_start(Lanes alpha, const std::int32_t* starts, std::int32_t line) {
  for (int k = 0; k < 4; ++k)
    if (starts[k] > line) alpha.v[k] = 0;
  return alpha;
}

void weigh_partial(std::uint16_t* weights, Lanes alpha, bool big) {
  for (int k = 0; k < 4; ++k) {
    if (alpha.v[k] == 256) {
      weights[k] = 0;
    } else if (alpha.v[k] > 0 && big) {
      const int sum = weights[k] + int(std::max<std::uint32_t>(alpha.v[k], least_weight));
      weights[k] = std::uint16_t(std::min(sum, 32767));
    }
  }
}
#endif

// A convex shape holding the points added, as the corners round it, at most 1/8 pixel wider
// than the smallest within the columns given: each 1/8-pixel column keeps only its lowest and
// highest point, moved out to the column's edges, so a million lines cost one pass and no
// copy. Points beyond the columns fall in one wide column either side.
class Outline {
 public:
  Outline(int left, int right)
      : left_(left),
        right_(right),
        columns_(std::max(1, (right - left) * 8)),  // few enough to stay in the cache
        low_(std::size_t(columns_) + 3, std::numeric_limits<double>::infinity()),
        high_(std::size_t(columns_) + 3, -std::numeric_limits<double>::infinity()) {}

  void add(Point p) {
    int c;  // edges c and c + 1 bound the point's column; edge 0 is the furthest point left
    if (p.x < left_) {
      c = 0, far_left_ = std::min(far_left_, p.x);
    } else if (p.x > right_) {
      c = columns_ + 1, far_right_ = std::max(far_right_, p.x);
    } else {
      c = 1 + std::min(int((p.x - left_) / (right_ - left_) * columns_), columns_ - 1);
    }
    for (const int e : {c, c + 1}) {
      low_[std::size_t(e)] = std::min(low_[std::size_t(e)], p.y);
      high_[std::size_t(e)] = std::max(high_[std::size_t(e)], p.y);
    }
  }

  [[nodiscard]] std::vector<Point> corners() const {
    // By edge, then upwards: the order the chain below walks.
    std::vector<Point> sorted;
    for (int e = 0; e <= columns_ + 2; ++e) {
      const double low = low_[std::size_t(e)], high = high_[std::size_t(e)];
      if (low > high) continue;
      const double x = e == 0              ? far_left_
                       : e == columns_ + 2 ? far_right_
                                           : left_ + double(right_ - left_) * (e - 1) / columns_;
      sorted.push_back({x, low});
      if (high > low) sorted.push_back({x, high});
    }
    if (sorted.size() < 3) return sorted;
    const auto cross = [](Point o, Point a, Point b) {
      return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> corners(2 * sorted.size());
    std::size_t n = 0;
    for (const Point& p : sorted) {
      while (n >= 2 && cross(corners[n - 2], corners[n - 1], p) <= 0.0) --n;
      corners[n++] = p;
    }
    for (std::size_t i = sorted.size() - 1, lower = n + 1; i-- > 0;) {
      while (n >= lower && cross(corners[n - 2], corners[n - 1], sorted[i]) <= 0.0) --n;
      corners[n++] = sorted[i];
    }
    corners.resize(n - 1);
    return corners;
  }

 private:
  double left_, right_;
  int columns_;
  double far_left_ = std::numeric_limits<double>::infinity();
  double far_right_ = -std::numeric_limits<double>::infinity();
  std::vector<double> low_, high_;
};

// The centres along row `y` lying within `reach` of segment `a`-`b`, widening [`lo`, `hi`].
void widen_by_capsule(Point a, Point b, double reach, double y, double& lo, double& hi) {
  const auto take = [&](double l, double h) {
    if (l <= h) lo = std::min(lo, l), hi = std::max(hi, h);
  };
  for (const Point& end : {a, b}) {
    const double off = y - end.y;
    if (std::abs(off) < reach) {
      const double half = std::sqrt(reach * reach - off * off);
      take(end.x - half, end.x + half);
    }
  }
  const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
  if (length2 == 0.0) return;
  double l = -std::numeric_limits<double>::infinity(), h = -l;
  // Beside the segment: within reach of its line, and between its ends.
  if (dy != 0.0) {
    const double x = a.x + (y - a.y) * dx / dy, half = reach * std::sqrt(length2) / std::abs(dy);
    l = x - half, h = x + half;
  } else if (std::abs(y - a.y) >= reach) {
    return;
  }
  const double along = (y - a.y) * dy;
  if (dx != 0.0) {
    double from = a.x - along / dx, to = a.x + (length2 - along) / dx;
    if (from > to) std::swap(from, to);
    l = std::max(l, from), h = std::min(h, to);
  } else if (along < 0.0 || along > length2) {
    return;
  }
  take(l, h);
}

PixelRect pixel_rect(PixelBox box) {
  return {double(box.left()), double(box.top()), double(box.left() + box.width()),
          double(box.top() + box.height())};
}

std::uint32_t colour_bits(LineKind kind) {
  switch (kind) {
    case LineKind::Scenery:
      return packed(scenery_colour);
    case LineKind::Standard:
      return packed(standard_colour);
    case LineKind::Acceleration:
      return packed(acceleration_colour);
  }
  return packed(acceleration_colour);
}

void fill_white(std::uint32_t* bits, std::ptrdiff_t stride, PixelBox region) {
  const std::uint32_t white = packed(background_colour);
  for (int y = region.top(); y <= region.bottom(); ++y)
    std::fill_n(bits + stride * y + region.left(), region.width(), white);
}

// Rows painted as one piece, so the painter's own notes stay small beside the picture.
constexpr int rows_per_piece = 1024;
// Pixels are looked after in blocks of 64 × 64, one 64-bit word of a block's row per row.
constexpr int block_side = 64;
// Pixels shaded per pixel of the piece past which the plain way gives up: a zoomed-out million
// lines stay below it, strokes piled over the whole picture go past it.
constexpr double plain_budget = 4.0;
// Lines per box of the piece that the strokes up to them reach: pixels beyond are done with as
// the walk back passes the box's first line.
constexpr std::size_t reach_chunk = 1024;
// Past this many lines near a frame, a thread paints one band of it.
constexpr std::size_t lines_for_one_band_a_thread = 200000;
// A pixel that no stroke reaches.
constexpr std::int32_t never = 0x7fffffff;
// A pixel painted by every stroke from the first, over white.
constexpr std::int32_t from_white = -1;

// The lines of one piece of the picture, painted the plain way first: each stroke in paint order
// over the pixels it tints. When that grows costly, or leaves some pixel under partly covering
// strokes of enough weight, the piece is painted again in two passes: the last stroke first,
// each pixel noting where its painting starts (the last stroke covering it whole, or the one
// that brings the weight above it to enough) and dropping out once it knows; then in paint order
// from there, each stroke only over the pixels whose painting has started. Both ways give every
// pixel the same colour.
// The painter's notes, kept by each thread from piece to piece so their pages are touched once.
struct PieceNotes {
  std::vector<const IndexedLine*> visible;  // lines meeting the piece, in paint order
  std::vector<PixelBox> reach;
  std::vector<std::uint16_t> weights;
  std::vector<std::int32_t> starts;
  std::vector<std::uint64_t> open;
  std::vector<std::uint64_t> open_rows;       // by block: its rows with open pixels
  std::vector<std::uint64_t> started;         // by row and block: pixels being painted
  std::vector<std::uint64_t> started_rows;    // by block: its rows with pixels being painted
  std::vector<std::uint64_t> open_blocks;     // by block row: its blocks with open pixels
  std::vector<std::uint64_t> started_blocks;  // by block row: its blocks being painted
  std::vector<std::uint32_t> from, order;     // pixels by where their painting starts
  std::vector<int> kept_blocks;
  std::vector<std::uint64_t> kept_rows;
};

class Piece {
 public:
  Piece(std::uint32_t* bits, std::ptrdiff_t stride, PixelBox box, const View& view,
        const LineIndex& index, const std::atomic<bool>* cancel, PieceNotes& notes)
      : bits_(bits),
        stride_(stride),
        box_(box),
        index_(index),
        near_(track_box(view, pixel_rect(box))),
        map_(view, pixel_rect(box)),
        width_(stroke_width(view)),
        cancel_(cancel),
        pitch_(box.width() + 4),
        words_((box.width() + block_side - 1) / block_side),
        block_rows_((box.height() + block_side - 1) / block_side),
        visible_(notes.visible),
        reach_(notes.reach),
        weights_(notes.weights),
        starts_(notes.starts),
        open_(notes.open),
        open_rows_(notes.open_rows),
        started_(notes.started),
        started_rows_(notes.started_rows),
        open_blocks_(notes.open_blocks),
        started_blocks_(notes.started_blocks),
        from_(notes.from),
        order_(notes.order),
        kept_blocks_(notes.kept_blocks),
        kept_rows_(notes.kept_rows) {
    visible_.clear();
    weights_.clear();
  }

  bool paint() {
    fill_white(bits_, stride_, box_);
    const auto plain = paint_plain();
    if (!plain) return false;
    if (*plain) return true;
    Outline outline(box_.left(), box_.right() + 1);
    gather(outline);
    fill_white(bits_, stride_, box_);
    return find_starts(outline) && paint_from_starts();
  }

 private:
  struct Stroke {
    Capsule capsule;
    std::uint32_t colour;
  };

  [[nodiscard]] bool cancelled() {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return true;
    return false;
  }

  // Whether the stroke of `segment` may reach a block that `blocks` marks (by block row, a bit
  // per block column; pieces over 64 blocks wide let every stroke through): most strokes of a
  // pile are turned away here before any row is looked at.
  bool may_meet(const Segment& segment, const std::vector<std::uint64_t>& blocks) const {
    const double reach = Capsule::reach_of(width_);
    const int left =
        std::max(box_.left(), ceil_int(std::min(segment.a.x, segment.b.x) - reach - 0.5));
    const int right =
        std::min(box_.right(), floor_int(std::max(segment.a.x, segment.b.x) + reach - 0.5));
    const int top =
        std::max(box_.top(), ceil_int(std::min(segment.a.y, segment.b.y) - reach - 0.5));
    const int bottom =
        std::min(box_.bottom(), floor_int(std::max(segment.a.y, segment.b.y) + reach - 0.5));
    if (left > right || top > bottom) return false;
    if (words_ > 64) return true;
    const std::uint64_t columns =
        bits_between((left - box_.left()) / block_side, (right - box_.left()) / block_side);
    for (int band = (top - box_.top()) / block_side; band <= (bottom - box_.top()) / block_side;
         ++band)
      if (blocks[std::size_t(band)] & columns) return true;
    return false;
  }

  // Mapped again where it is walked: most lines of a pile are not, and keeping every mapped
  // line would cost the pages of a copy of the track.
  [[nodiscard]] std::optional<Stroke> stroke(std::size_t k) const {
    const auto segment = map_(*visible_[k]);
    if (!segment || !may_meet(*segment, started_blocks_)) return std::nullopt;
    return Stroke{Capsule(*segment, width_), colour_bits(visible_[k]->kind)};
  }

  std::uint32_t* row(int y) const { return bits_ + stride_ * y; }
  std::size_t at(int y, int x) const {
    return std::size_t(y - box_.top()) * pitch_ + std::size_t(x - box_.left());
  }

  // True when the plain way painted the piece, false when it gave up; empty when cancelled.
  std::optional<bool> paint_plain() {
    // Past this much shading the two passes are cheaper.
    const double budget = plain_budget * double(box_.width()) * box_.height() + 65536.0;
    double shaded = 0.0;
    bool stopped = false, cancelled_now = false;
    std::vector<std::uint32_t> scratch;
    index_.for_each_candidate(near_, scratch, [&](const IndexedLine& line) {
      if (stopped) return;
      // Checked before every line: one wide stroke can take a millisecond, and a frame that is
      // no longer wanted must let go at once.
      if (cancelled()) {
        stopped = cancelled_now = true;
        return;
      }
      const auto segment = map_(line);
      if (!segment) return;
      const Stroke s{Capsule(*segment, width_), colour_bits(line.kind)};
      int top, bottom;
      if (!s.capsule.rows(box_, top, bottom)) return;
      // Weights are kept from the first big stroke on; before it every weight is nothing.
      if (s.capsule.big() && weights_.empty())
        weights_.assign(std::size_t(pitch_) * box_.height(), 0);
      const bool weighed = !weights_.empty();
      for (int y = top; y <= bottom; ++y) {
        int left, right;
        if (!s.capsule.columns(y, y, box_, left, right)) continue;
        if (s.capsule.big()) shaded += right - left + 4;
        const float py = s.capsule.row_centre(y);
        std::uint32_t* const pixels = row(y);
        std::uint16_t* const weights = weighed ? weights_.data() + at(y, box_.left()) : nullptr;
        for (int x = left; x <= right; x += 4) {
          const Lanes alpha = s.capsule.alphas(x, py, right);
          blend_group(pixels, x, box_.right(), alpha, s.colour);
          if (weighed) weigh_partial(weights + (x - box_.left()), alpha, s.capsule.big());
        }
      }
      if (shaded > budget) stopped = true;
    });
    if (cancelled_now) return std::nullopt;
    if (stopped) return false;
    return std::none_of(weights_.begin(), weights_.end(),
                        [](std::uint16_t w) { return w >= enough_weight; });
  }

  // The 64-bit word of row `y` holding column `x`, and the bit of `x` in it.
  std::size_t word(int y, int x) const {
    return std::size_t(y - box_.top()) * words_ + std::size_t((x - box_.left()) / block_side);
  }
  std::size_t block(int y, int x) const {
    return std::size_t((y - box_.top()) / block_side) * words_ +
           std::size_t((x - box_.left()) / block_side);
  }
  // Where the block of a pixel is marked in a block row's word: by the row of blocks, and a
  // bit for the column, none past 64 columns (`may_meet` lets every stroke through there).
  std::size_t block_row(int y) const { return std::size_t((y - box_.top()) / block_side); }
  static std::uint64_t block_bit_of(int column) {
    return column < 64 ? std::uint64_t{1} << column : 0;
  }
  std::uint64_t block_bit(int x) const { return block_bit_of((x - box_.left()) / block_side); }
  // The bit of row `y` in its block's row marks.
  std::uint64_t row_bit(int y) const { return std::uint64_t{1} << ((y - box_.top()) % block_side); }
  // Bits `from` to `to` of a word.
  static std::uint64_t bits_between(int from, int to) {
    const std::uint64_t upto = to >= 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to + 1)) - 1;
    return upto & ~((std::uint64_t{1} << from) - 1);
  }

  // Calls `visit(y, x0, x1)` for the parts of the stroke's rows, cut at block edges, in the
  // rows of each block that `rows_of(block)` marks (bit i for the block's row i). A stroke over
  // blocks with nothing left to do costs a few steps per block, however tall it is.
  template <class RowsOf, class Visit>
  void walk(const Capsule& capsule, RowsOf&& rows_of, Visit&& visit) const {
    int top, bottom;
    if (!capsule.rows(box_, top, bottom)) return;
    std::vector<int>& kept = kept_blocks_;
    std::vector<std::uint64_t>& marked = kept_rows_;
    for (int band = (top - box_.top()) / block_side; band < block_rows_; ++band) {
      const int band_top = box_.top() + band * block_side;
      const int y0 = std::max(top, band_top);
      const int y1 = std::min(bottom, band_top + block_side - 1);
      if (y0 > y1) break;
      int left, right;
      if (!capsule.columns(y0, y1, box_, left, right)) continue;
      const std::uint64_t rows = bits_between(y0 - band_top, y1 - band_top);
      kept.clear();
      marked.clear();
      std::uint64_t any = 0;
      for (int w = (left - box_.left()) / block_side; w <= (right - box_.left()) / block_side;
           ++w) {
        const std::uint64_t m = rows_of(std::size_t(band) * words_ + w) & rows;
        if (m == 0) continue;
        kept.push_back(w);
        marked.push_back(m);
        any |= m;
      }
      while (any != 0) {
        const int i = std::countr_zero(any);
        any &= any - 1;
        const int y = band_top + i;
        int l, r;
        if (!capsule.columns(y, y, box_, l, r)) continue;
        for (std::size_t k = 0; k < kept.size(); ++k) {
          if ((marked[k] >> i & 1) == 0) continue;
          const int start = box_.left() + kept[k] * block_side;
          const int x0 = std::max(l, start), x1 = std::min(r, start + block_side - 1);
          if (x0 <= x1) visit(y, x0, x1);
        }
      }
    }
  }

  // The two passes walk the lines both ways: they are mapped once, in paint order. Their ends
  // gather in `outline`, and after every `reach_chunk` lines the box of the piece that the
  // strokes so far reach goes to `reach_`.
  void gather(Outline& outline) {
    const double reach = Capsule::reach_of(width_);
    constexpr double inf = std::numeric_limits<double>::infinity();
    double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    reach_.clear();
    const auto close_chunk = [&] {
      const int left = std::max(box_.left(), ceil_int(x0 - reach - 0.5));
      const int right = std::min(box_.right(), floor_int(x1 + reach - 0.5));
      const int top = std::max(box_.top(), ceil_int(y0 - reach - 0.5));
      const int bottom = std::min(box_.bottom(), floor_int(y1 + reach - 0.5));
      reach_.push_back({left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1)});
    };
    std::vector<std::uint32_t> scratch;
    index_.for_each_candidate(near_, scratch, [&](const IndexedLine& line) {
      const auto segment = map_(line);
      if (!segment) return;
      visible_.push_back(&line);
      const Point a = segment->a, b = segment->b;
      outline.add(a), outline.add(b);
      x0 = std::min({x0, a.x, b.x}), x1 = std::max({x1, a.x, b.x});
      y0 = std::min({y0, a.y, b.y}), y1 = std::max({y1, a.y, b.y});
      if (visible_.size() % reach_chunk == 0) close_chunk();
    });
    if (visible_.size() % reach_chunk != 0) close_chunk();
  }

  // Last stroke first: notes for every pixel the stroke its painting starts at.
  bool find_starts(const Outline& outline) {
    const std::size_t area = std::size_t(box_.width()) * box_.height();
    starts_.assign(std::size_t(pitch_) * box_.height(), never);
    weights_.assign(std::size_t(pitch_) * box_.height(), 0);
    open_.assign(std::size_t(box_.height()) * words_, 0);
    for (int y = box_.top(); y <= box_.bottom(); ++y)
      for (int w = 0; w < words_; ++w) {
        const int last = std::min(block_side, box_.width() - w * block_side) - 1;
        open_[std::size_t(y - box_.top()) * words_ + w] = bits_between(0, last);
      }
    open_rows_.assign(std::size_t(block_rows_) * words_, 0);
    for (int y = box_.top(); y <= box_.bottom(); ++y)
      for (int w = 0; w < words_; ++w)
        open_rows_[block(y, box_.left() + w * block_side)] |= row_bit(y);
    open_blocks_.assign(std::size_t(block_rows_), ~std::uint64_t{0});
    std::size_t open = area;
    // Takes pixel `x` of row `y` out of the open ones, its painting starting at `start`.
    const auto settle = [&](int y, int x, std::uint64_t bit, std::int32_t start) {
      starts_[at(y, x)] = start;
      --open;
      std::uint64_t& left = open_[word(y, x)];
      left &= ~bit;
      if (left != 0) return;
      std::uint64_t& rows = open_rows_[block(y, x)];
      rows &= ~row_bit(y);
      if (rows == 0) open_blocks_[block_row(y)] &= ~block_bit(x);
    };
    // The open pixels of row `y` from `x0` to `x1` that no stroke left to walk can reach: their
    // painting starts from white with the strokes that touched them, or never.
    const auto settle_unreached = [&](int y, int x0, int x1) {
      for (int x = x0; x <= x1; ++x) {
        const std::uint64_t bit = std::uint64_t{1} << ((x - box_.left()) % block_side);
        if (open_[word(y, x)] & bit) settle(y, x, bit, starts_[at(y, x)]);
      }
    };
    // Where the strokes up to each one reach, so the pixels beyond are settled as the walk
    // passes the last stroke reaching them (a margin round a track no stroke ever reaches
    // would otherwise keep every stroke walking).
    const double stroke_reach = Capsule::reach_of(width_);
    // Every stroke shares one width, so none reaches past the strokes' hull grown by a reach:
    // the pixels there (the rounded corners of a pile) are settled white before the walk.
    const std::vector<Point> corners = outline.corners();
    for (int y = box_.top(); y <= box_.bottom() && !corners.empty(); ++y) {
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      const double centre = y + 0.5;
      for (std::size_t i = 0; i < corners.size(); ++i)
        widen_by_capsule(corners[i], corners[(i + 1) % corners.size()], stroke_reach, centre, lo,
                         hi);
      if (!(lo <= hi)) {
        settle_unreached(y, box_.left(), box_.right());
        continue;
      }
      // Pixels whose centres lie at the reach or beyond take no colour.
      const int first =
          int(std::clamp(std::floor(lo - 0.5), double(box_.left() - 1), double(box_.right() + 1)));
      const int last =
          int(std::clamp(std::ceil(hi - 0.5), double(box_.left() - 1), double(box_.right() + 1)));
      settle_unreached(y, box_.left(), std::min(first, box_.right()));
      settle_unreached(y, std::max(last, box_.left()), box_.right());
    }
    PixelBox unsettled = box_;
    std::optional<Segment> last_walked;
    bool last_changed = true;
    for (std::size_t k = visible_.size(); k-- > 0 && open > 0;) {
      if (cancelled()) return false;
      const PixelBox& within = reach_[k / reach_chunk];
      if (within != unsettled) {
        for (int y = unsettled.top(); y <= unsettled.bottom(); ++y) {
          if (y < within.top() || y > within.bottom()) {
            settle_unreached(y, unsettled.left(), unsettled.right());
          } else {
            settle_unreached(y, unsettled.left(), within.left() - 1);
            settle_unreached(y, within.right() + 1, unsettled.right());
          }
        }
        unsettled = within;
        if (open == 0) break;
      }
      const auto segment = map_(*visible_[k]);
      if (!segment) continue;
      // Copies of one line one after another: once a copy finds nothing open, so do the rest.
      if (!last_changed && segment == last_walked) continue;
      last_walked = segment;
      last_changed = false;
      if (!may_meet(*segment, open_blocks_)) continue;
      const Capsule capsule(*segment, width_);
      walk(
          capsule, [&](std::size_t b) { return open_rows_[b]; },
          [&](int y, int x0, int x1) {
            const std::size_t w = word(y, x0);
            const int base = box_.left() + int((x0 - box_.left()) / block_side) * block_side;
            const std::uint64_t wanted = open_[w] & bits_between(x0 - base, x1 - base);
            if (wanted == 0) return;
            const int last = base + 63 - std::countl_zero(wanted);
            const float py = capsule.row_centre(y);
            // Four pixels from each open one on, skipping those already settled.
            for (std::uint64_t todo = wanted; todo != 0;) {
              const int shift = std::countr_zero(todo);
              const int x = base + shift;
              todo = shift >= 60 ? 0 : todo & (~std::uint64_t{0} << (shift + 4));
              const Lanes alpha = capsule.alphas(x, py, last);
              for (std::uint32_t touched = tinted_lanes(alpha) & std::uint32_t(open_[w] >> shift);
                   touched != 0; touched &= touched - 1) {
                const int j = std::countr_zero(touched);
                const std::uint64_t bit = std::uint64_t{1} << (shift + j);
                const std::uint32_t a = lane(alpha, j);
                last_changed = true;
                const std::size_t p = at(y, x + j);
                if (a < 256) {
                  starts_[p] = from_white;  // touched: painted, from white unless settled
                  if (!capsule.big()) continue;
                  weights_[p] =
                      std::uint16_t(weights_[p] + std::max<std::uint32_t>(a, least_weight));
                  if (weights_[p] < enough_weight) continue;
                }
                settle(y, x + j, bit, std::int32_t(k));
              }
            }
          });
    }
    // Pixels still open start from white with the first stroke, or never when none reached
    // them, as their notes already say.
    return true;
  }

  // In paint order, each stroke only over the pixels whose painting has started: they join as
  // the strokes reach their starts, so a stroke costs the pixels it paints and a few steps for
  // each block it crosses.
  bool paint_from_starts() {
    // The pixels by where their painting starts, those painted from white first.
    const std::size_t lines = visible_.size();
    std::vector<std::uint32_t>& from = from_;
    from.assign(lines + 2, 0);
    for (int y = box_.top(); y <= box_.bottom(); ++y)
      for (int x = box_.left(); x <= box_.right(); ++x)
        if (const std::int32_t start = starts_[at(y, x)]; start != never)
          ++from[std::size_t(start + 2)];
    for (std::size_t k = 1; k < from.size(); ++k) from[k] += from[k - 1];
    std::vector<std::uint32_t>& order = order_;
    order.resize(from.back());
    {
      std::vector<std::uint32_t> next(from.begin(), from.end() - 1);
      for (int y = box_.top(); y <= box_.bottom(); ++y)
        for (int x = box_.left(); x <= box_.right(); ++x)
          if (const std::int32_t start = starts_[at(y, x)]; start != never)
            order[next[std::size_t(start + 1)]++] =
                std::uint32_t(y - box_.top()) * std::uint32_t(box_.width()) +
                std::uint32_t(x - box_.left());
    }
    started_.assign(std::size_t(box_.height()) * words_, 0);
    started_rows_.assign(std::size_t(block_rows_) * words_, 0);
    started_blocks_.assign(std::size_t(block_rows_), 0);
    // Starts the painting of the pixels whose notes say line `start` (or white, at -1).
    const auto begin_at = [&](std::int32_t start) {
      const std::size_t slot = std::size_t(start + 1);
      for (std::uint32_t i = from[slot]; i < from[slot + 1]; ++i) {
        const int y = box_.top() + int(order[i] / std::uint32_t(box_.width()));
        const int x = box_.left() + int(order[i] % std::uint32_t(box_.width()));
        started_[word(y, x)] |= std::uint64_t{1} << ((x - box_.left()) % block_side);
        started_rows_[block(y, x)] |= row_bit(y);
        started_blocks_[block_row(y)] |= block_bit(x);
      }
    };
    begin_at(from_white);
    // Strokes before the earliest start have no pixel to paint.
    std::size_t first = 0;
    while (first < lines && from[first + 2] == 0) ++first;
    for (std::size_t k = first; k < lines; ++k) {
      const std::int32_t line = std::int32_t(k);
      begin_at(line);
      if (cancelled()) return false;
      const auto s = stroke(k);
      if (!s) continue;
      walk(
          s->capsule, [&](std::size_t b) { return started_rows_[b]; },
          [&](int y, int x0, int x1) {
            const std::size_t w = word(y, x0);
            const int base = box_.left() + int((x0 - box_.left()) / block_side) * block_side;
            const std::uint64_t wanted = started_[w] & bits_between(x0 - base, x1 - base);
            if (wanted == 0) return;
            const int first = base + std::countr_zero(wanted);
            const int last = base + 63 - std::countl_zero(wanted);
            const float py = s->capsule.row_centre(y);
            std::uint32_t* const pixels = row(y);
            const std::int32_t* const starts = starts_.data() + at(y, box_.left());
            for (int x = first; x <= last; x += 4) {
              const Lanes alpha =
                  from_start(s->capsule.alphas(x, py, last), starts + (x - box_.left()), line);
              blend_group(pixels, x, box_.right(), alpha, s->colour);
            }
          });
    }
    return true;
  }

  std::uint32_t* bits_;
  std::ptrdiff_t stride_;
  PixelBox box_;
  const LineIndex& index_;
  Box near_;  // where lines that may meet the piece lie
  LineMapper map_;
  double width_;
  const std::atomic<bool>* cancel_;
  int pitch_;  // entries per row of the per-pixel notes, with room for a last group of four
  int words_;
  int block_rows_;
  std::vector<const IndexedLine*>& visible_;
  std::vector<PixelBox>& reach_;
  std::vector<std::uint16_t>& weights_;
  std::vector<std::int32_t>& starts_;
  std::vector<std::uint64_t>& open_;
  std::vector<std::uint64_t>& open_rows_;
  std::vector<std::uint64_t>& started_;
  std::vector<std::uint64_t>& started_rows_;
  std::vector<std::uint64_t>& open_blocks_;
  std::vector<std::uint64_t>& started_blocks_;
  std::vector<std::uint32_t>& from_;
  std::vector<std::uint32_t>& order_;
  std::vector<int>& kept_blocks_;
  std::vector<std::uint64_t>& kept_rows_;
};

// Paints every line meeting `region` onto the picture, touching no pixel outside it.
bool paint_lines(std::uint32_t* bits, std::ptrdiff_t stride, const LineIndex& index,
                 const View& view, PixelBox region, const std::atomic<bool>* cancel,
                 PieceNotes& notes) {
  for (int top = region.top(); top <= region.bottom(); top += rows_per_piece) {
    const PixelBox piece{region.left(), top, region.width(),
                         std::min(rows_per_piece, region.bottom() + 1 - top)};
    if (!Piece(bits, stride, piece, view, index, cancel, notes).paint()) return false;
  }
  return true;
}

}  // namespace

double frame_cost(const LineIndex& index, const View& view, PixelBox region,
                  std::size_t lines_limit) {
  if (region.empty()) return 0.0;
  const std::size_t near = index.estimate(track_box(view, pixel_rect(region)));
  if (near > lines_limit) return double(near) * cost_per_line;
  const double width = stroke_width(view);
  const double reach = std::max(width, 1.0) * 0.5 + 0.5;
  const double area = double(region.width()) * double(region.height());
  const double diagonal = std::hypot(double(region.width()), double(region.height()));
  double mapping = 0.0, shading = 0.0;
  std::vector<std::uint32_t> scratch;
  for_each_visible(index, view, pixel_rect(region), scratch, [&](const Segment& s, LineKind) {
    // Every line is mapped; the painter shades a band about the segment two reaches wide (four
    // pixels at least), never more than the region.
    mapping += cost_per_line;
    const double length = std::min(std::hypot(s.b.x - s.a.x, s.b.y - s.a.y), diagonal);
    shading += std::min((length + 2.0 * reach) * std::max(2.0 * reach, 4.0), area);
  });
  // Past its budget the plain way gives up, and the two passes shade each pixel a bounded
  // number of times.
  return mapping + std::min(shading, (plain_budget + 4.0 * enough_weight / least_weight) * area);
}

std::uint32_t packed(Colour colour) {
  const auto byte = [](float c) {
    return std::uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
  };
  return packed(byte(colour.r), byte(colour.g), byte(colour.b));
}

void PixelBuffer::Free::operator()(std::uint32_t* p) const { std::free(p); }

PixelBuffer::PixelBuffer(int width, int height) {
  if (width <= 0 || height <= 0) return;
  auto* pixels = static_cast<std::uint32_t*>(
      std::malloc(std::size_t(width) * std::size_t(height) * sizeof(std::uint32_t)));
  if (!pixels) throw std::bad_alloc();
  pixels_.reset(pixels);
  width_ = width;
  height_ = height;
}

bool paint_region(PixelBuffer& picture, const LineIndex& index, const View& view, PixelBox region,
                  const std::atomic<bool>* cancel) {
  region = region.intersected(picture.rect());
  if (region.empty()) return true;
  PieceNotes notes;
  return paint_lines(picture.data(), picture.stride(), index, view, region, cancel, notes);
}

PixelBuffer render_frame(const LineIndex& index, const View& view, int threads,
                         const std::atomic<bool>* cancel, PixelBuffer reuse) {
  const int w = std::max(0, static_cast<int>(view.width));
  const int h = std::max(0, static_cast<int>(view.height));
  const bool reusable = reuse.width() == w && reuse.height() == h;
  PixelBuffer image = reusable ? std::move(reuse) : PixelBuffer(w, h);
  if (image.empty()) return image;
  if (threads <= 1) {
    if (!paint_region(image, index, view, image.rect(), cancel)) return {};
    return image;
  }
  // More bands than threads, taken in turn, so a band thick with lines does not hold up the
  // rest. A band's rows belong to it alone, so the threads paint the one picture side by side.
  // Every band looks at each line near it: with a great many lines, one band a thread.
  const bool many_lines =
      index.estimate(track_box(view, pixel_rect(image.rect()))) > lines_for_one_band_a_thread;
  const int bands = std::min(h, many_lines ? threads : threads * 2);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::uint32_t* const bits = image.data();
  const std::ptrdiff_t stride = image.stride();
  // What a helper threw (out of memory, most likely) is thrown again here, where the caller
  // can answer it, once every helper has stopped.
  std::vector<std::exception_ptr> thrown(static_cast<std::size_t>(threads));
  const auto work = [&](std::size_t helper) {
    try {
      PieceNotes notes;
      for (int band = next++; band < bands; band = next++) {
        const int top = h * band / bands, bottom = h * (band + 1) / bands;
        const PixelBox rows{0, top, w, bottom - top};
        if (!paint_lines(bits, stride, index, view, rows, cancel, notes)) {
          failed = true;
          return;
        }
      }
    } catch (...) {
      thrown[helper] = std::current_exception();
      failed = true;
      next = bands;  // the others take no further band
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back(work, std::size_t(i));
      } catch (const std::system_error&) {
        break;  // no thread to be had: the bands are shared among those that started
      }
    }
    work(0);
  }
  for (const std::exception_ptr& error : thrown)
    if (error) std::rethrow_exception(error);
  if (failed) return {};
  return image;
}

std::optional<PixelShift> pan_shift(const View& from, const View& to) {
  if (from.zoom != to.zoom || from.width != to.width || from.height != to.height ||
      from.line_width != to.line_width || from.hairlines != to.hairlines)
    return std::nullopt;
  const double scale = std::exp2(to.zoom);
  const double dx = (from.position.x - to.position.x) * scale;
  const double dy = (from.position.y - to.position.y) * scale;
  const double rx = std::round(dx), ry = std::round(dy);
  // A drag by whole pixels comes back within rounding of whole pixels; anything else is redrawn.
  if (!(std::abs(dx - rx) < 1e-6 && std::abs(dy - ry) < 1e-6)) return std::nullopt;
  if (std::abs(rx) >= to.width || std::abs(ry) >= to.height) return std::nullopt;
  return PixelShift{static_cast<int>(rx), static_cast<int>(ry)};
}

std::vector<PixelBox> exposed_strips(int w, int h, PixelShift shift) {
  std::vector<PixelBox> strips;
  // Rows first across the whole width, then columns only between them, so no pixel is painted
  // twice.
  int top = 0, bottom = h;
  if (shift.y > 0) strips.push_back({0, 0, w, shift.y}), top = shift.y;
  if (shift.y < 0) strips.push_back({0, h + shift.y, w, -shift.y}), bottom = h + shift.y;
  if (shift.x > 0) strips.push_back({0, top, shift.x, bottom - top});
  if (shift.x < 0) strips.push_back({w + shift.x, top, -shift.x, bottom - top});
  return strips;
}

std::vector<PixelBox> lines_cut_differently(int width, int height, PixelShift shift,
                                            const View& view, const LineIndex& index) {
  // A line that reaches past the old picture's edge or past the new one's was cut at a different
  // point along it in the two pictures, and its pixels are shaded from where it starts, so their
  // last bits may differ; every such line is painted again, with everything under it.
  const double w = width, h = height;
  const double reach = std::max(stroke_width(view), 1.0) * 0.5 + 2.0;
  std::vector<PixelRect> edges;
  for (const PixelShift at : {PixelShift{0, 0}, shift}) {
    const double x = at.x, y = at.y;
    edges.push_back({x - 2, y - 2, x + 2, y + h + 2});
    edges.push_back({x + w - 2, y - 2, x + w + 2, y + h + 2});
    edges.push_back({x - 2, y - 2, x + w + 2, y + 2});
    edges.push_back({x - 2, y + h - 2, x + w + 2, y + h + 2});
  }
  std::vector<PixelBox> rects;
  std::vector<std::uint32_t> scratch;
  const PixelBox canvas{0, 0, width, height};
  for (const PixelRect& edge : edges) {
    std::optional<PixelRect> around;
    for_each_visible(index, view, edge, scratch, [&](const Segment& s, LineKind) {
      const PixelRect box{std::min(s.a.x, s.b.x) - reach, std::min(s.a.y, s.b.y) - reach,
                          std::max(s.a.x, s.b.x) + reach, std::max(s.a.y, s.b.y) + reach};
      if (!around) {
        around = box;
      } else {
        around = PixelRect{std::min(around->x0, box.x0), std::min(around->y0, box.y0),
                           std::max(around->x1, box.x1), std::max(around->y1, box.y1)};
      }
    });
    if (!around) continue;
    const int x0 = floor_int(around->x0), y0 = floor_int(around->y0);
    const int x1 = ceil_int(around->x1), y1 = ceil_int(around->y1);
    const PixelBox rect = PixelBox{x0, y0, x1 - x0, y1 - y0}.intersected(canvas);
    if (!rect.empty()) rects.push_back(rect);
  }
  return rects;
}

bool scroll_frame(PixelBuffer& picture, const View& from, const View& to, const LineIndex& index) {
  const auto shift = pan_shift(from, to);
  if (!shift || picture.width() != int(to.width) || picture.height() != int(to.height))
    return false;
  const int w = picture.width(), h = picture.height();
  const int dx = shift->x, dy = shift->y;
  const std::size_t row_pixels = std::size_t(w - std::abs(dx));
  // Rows move in the direction that never reads a row already overwritten.
  const auto move_row = [&](int y) {
    const int source = y - dy;
    if (source < 0 || source >= h) return;
    std::memmove(picture.row(y) + std::max(dx, 0), picture.row(source) + std::max(-dx, 0),
                 row_pixels * sizeof(std::uint32_t));
  };
  if (dy > 0) {
    for (int y = h - 1; y >= 0; --y) move_row(y);
  } else {
    for (int y = 0; y < h; ++y) move_row(y);
  }
  for (const PixelBox& strip : exposed_strips(w, h, *shift))
    paint_region(picture, index, to, strip);
  for (const PixelBox& rect : lines_cut_differently(w, h, *shift, to, index))
    paint_region(picture, index, to, rect);
  return true;
}

}  // namespace zandolo::canvas
