#include "zandolo/canvas/rasteriser.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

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

// One line's stroke, rasterised straight into an RGB32 picture: every pixel is shaded by the
// distance from its centre to the segment, as the GPU path shades it. A pixel's shade depends
// only on the pixel and the line, never on the region being painted, so a band, a strip or a
// scrolled picture comes out exactly as the whole frame does. Lines thinner than a pixel are
// drawn a pixel wide and faded by their width.
class Capsule {
 public:
  Capsule(const Segment& s, double width)
      : ax_(s.a.x), ay_(s.a.y), dx_(s.b.x - s.a.x), dy_(s.b.y - s.a.y) {
    const double half = width * 0.5;
    reach_ = std::max(half, 0.5) + 0.5;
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
  }

  // Paints the rows and columns of `clip` (inside the picture) that the stroke tints.
  void paint(std::uint32_t* bits, std::ptrdiff_t stride, PixelBox clip,
             std::uint32_t colour) const {
    const double y_min = std::min(ay_, ay_ + dy_), y_max = std::max(ay_, ay_ + dy_);
    const int top = std::max(clip.top(), ceil_int(y_min - reach_ - 0.5));
    const int bottom = std::min(clip.bottom(), floor_int(y_max + reach_ - 0.5));
    // A stroke no wider than four pixels (most lines of a zoomed-out track) is shaded over its
    // whole box in one group of four per row; pixels out of its reach take no colour.
    const double x_min = std::min(ax_, ax_ + dx_), x_max = std::max(ax_, ax_ + dx_);
    const int box_left = ceil_int(x_min - reach_ - 0.5),
              box_right = floor_int(x_max + reach_ - 0.5);
    if (box_right - box_left < 4) {
      const int left = std::max(clip.left(), box_left), right = std::min(clip.right(), box_right);
      if (left > right) return;
      for (int y = top; y <= bottom; ++y)
        paint_row(bits + stride * y, left, right, clip.right(), float(y - origin_y_) + centre_y_,
                  colour);
      return;
    }
    for (int y = top; y <= bottom; ++y) {
      const double yc = y + 0.5;
      // The part of the segment within reach of this row, then reach either side of it.
      double t0 = 0.0, t1 = 1.0;
      if (dy_ != 0.0) {
        t0 = (yc - reach_ - ay_) * inverse_dy_;
        t1 = (yc + reach_ - ay_) * inverse_dy_;
        if (t0 > t1) std::swap(t0, t1);
        t0 = std::max(t0, 0.0);
        t1 = std::min(t1, 1.0);
        if (t0 > t1) continue;
      }
      const double xa = ax_ + t0 * dx_, xb = ax_ + t1 * dx_;
      const int left = std::max(clip.left(), ceil_int(std::min(xa, xb) - reach_ - 0.5));
      const int right = std::min(clip.right(), floor_int(std::max(xa, xb) + reach_ - 0.5));
      const float py = float(y - origin_y_) + centre_y_;
      paint_row(bits + stride * y, left, right, clip.right(), py, colour);
    }
  }

 private:
#if defined(__SSE2__)
  // Four pixels of a row at a time. Lanes past `right` get nothing, so a pixel comes out the
  // same whichever lane it fell in. Up to `clip_right` the row is the painter's own, so
  // whole groups of four are read and written back there.
  void paint_row(std::uint32_t* row, int left, int right, int clip_right, float py,
                 std::uint32_t colour) const {
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128 dx = _mm_set1_ps(dx_f_), dy = _mm_set1_ps(dy_f_);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 vpy = _mm_set1_ps(py);
    const __m128 py_dy = _mm_mul_ps(vpy, dy);
    const __m128i over = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128());
    for (int x = left; x <= right; x += 4) {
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
      __m128i alpha =
          _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cover, _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)));
      const __m128i past =
          _mm_cmpgt_epi32(_mm_add_epi32(_mm_set1_epi32(x), lanes), _mm_set1_epi32(right));
      alpha = _mm_andnot_si128(past, alpha);
      if (x + 3 <= clip_right) {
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
        const __m128i low = mix(_mm_unpacklo_epi8(under, _mm_setzero_si128()),
                                _mm_unpacklo_epi32(a_pairs, a_pairs));
        const __m128i high = mix(_mm_unpackhi_epi8(under, _mm_setzero_si128()),
                                 _mm_unpackhi_epi32(a_pairs, a_pairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(low, high));
      } else {
        alignas(16) std::uint32_t alphas[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(alphas), alpha);
        for (int k = 0; k < 4 && x + k <= right; ++k)
          row[x + k] = blend(row[x + k], colour, alphas[k]);
      }
    }
  }
#else
  void paint_row(std::uint32_t* row, int left, int right, int, float py,
                 std::uint32_t colour) const {
    for (int x = left; x <= right; ++x) {
      const float px = float(x - origin_x_) + centre_x_;
      const float t = std::clamp((px * dx_f_ + py * dy_f_) * inverse_length2_, 0.0f, 1.0f);
      const float ex = px - t * dx_f_, ey = py - t * dy_f_;
      const float cover = std::clamp(reach_f_ - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f) * fade_;
      row[x] = blend(row[x], colour, std::uint32_t(cover * 256.0f + 0.5f));
    }
  }
#endif

 private:
  // `alpha` of 256 is the colour itself. Red and blue, then green, each in a 16-bit lane; the
  // channels blend alike, so the byte order of a pixel does not matter here.
  static std::uint32_t blend(std::uint32_t under, std::uint32_t over, std::uint32_t alpha) {
    const std::uint32_t keep = 256 - alpha;
    const std::uint32_t rb =
        (((under & 0xff00ff) * keep + (over & 0xff00ff) * alpha + 0x800080) >> 8) & 0xff00ff;
    const std::uint32_t g =
        (((under & 0xff00) * keep + (over & 0xff00) * alpha + 0x8000) >> 8) & 0xff00;
    return (over & 0xff000000u) | rb | g;
  }

  // Where the rows and columns go, in double; the shade of a pixel, within a few hundred
  // pixels of the line's start, in float, which is ample for 1/256 steps.
  double ax_, ay_, dx_, dy_, reach_, inverse_dy_;
  int origin_x_, origin_y_;
  float centre_x_, centre_y_, dx_f_, dy_f_, reach_f_, fade_, inverse_length2_;
};

PixelRect pixel_rect(PixelBox box) {
  return {double(box.left()), double(box.top()), double(box.left() + box.width()),
          double(box.top() + box.height())};
}

// A line can hide the region only when its stroke is at least as wide as the region's diagonal.
bool may_cover(double width, PixelBox region) {
  return width >= std::hypot(double(region.width()), double(region.height()));
}

// How many of the lines meeting `region`, in paint order, lie under a later line that covers
// it all: the painter starts after them.
std::size_t lines_hidden(const LineIndex& index, const View& view, PixelBox region,
                         std::vector<std::uint32_t>& scratch) {
  const double width = stroke_width(view);
  if (!may_cover(width, region)) return 0;
  std::size_t hidden = 0, seen = 0;
  for_each_visible(index, view, pixel_rect(region), scratch, [&](const Segment& s, LineKind) {
    if (covers(s, width, region)) hidden = seen;
    ++seen;
  });
  return hidden;
}

// Paints every line meeting `region` onto the picture, touching no pixel outside it.
bool paint_lines(std::uint32_t* bits, std::ptrdiff_t stride, const LineIndex& index,
                 const View& view, PixelBox region, const std::atomic<bool>* cancel) {
  const double width = stroke_width(view);
  const std::uint32_t colours[3] = {packed(colour_of(LineKind::Scenery)),
                                    packed(colour_of(LineKind::Standard)),
                                    packed(colour_of(LineKind::Acceleration))};
  const auto colour = [&](LineKind kind) {
    switch (kind) {
      case LineKind::Scenery:
        return colours[0];
      case LineKind::Standard:
        return colours[1];
      case LineKind::Acceleration:
        return colours[2];
    }
    return colours[2];
  };
  bool cancelled = false;
  std::vector<std::uint32_t> scratch;
  std::size_t skip = lines_hidden(index, view, region, scratch);
  // Checked before every line: one wide stroke can take a millisecond, and a frame that is no
  // longer wanted must let go at once.
  for_each_visible(index, view, pixel_rect(region), scratch, [&](const Segment& s, LineKind kind) {
    if (cancelled) return;
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      cancelled = true;
      return;
    }
    if (skip > 0) {
      --skip;
      return;
    }
    Capsule(s, width).paint(bits, stride, region, colour(kind));
  });
  return !cancelled;
}

void fill_white(std::uint32_t* bits, std::ptrdiff_t stride, PixelBox region) {
  const std::uint32_t white = packed(background_colour);
  for (int y = region.top(); y <= region.bottom(); ++y)
    std::fill_n(bits + stride * y + region.left(), region.width(), white);
}

}  // namespace

bool covers(const Segment& segment, double width, PixelBox region) {
  if (region.empty() || width < 1.0) return false;  // thinner strokes fade: never opaque
  // A pixel takes the colour whole within half the width less half a pixel of the segment; one
  // more pixel leaves room for the shading's float rounding. The stroke is convex, so holding
  // the centres of the four corner pixels is holding the whole region.
  const double inside = width * 0.5 - 1.5;
  if (inside <= 0.0) return false;
  const double dx = segment.b.x - segment.a.x, dy = segment.b.y - segment.a.y;
  const double length2 = dx * dx + dy * dy;
  const auto distance = [&](double px, double py) {
    const double t =
        length2 > 0.0
            ? std::clamp(((px - segment.a.x) * dx + (py - segment.a.y) * dy) / length2, 0.0, 1.0)
            : 0.0;
    return std::hypot(px - segment.a.x - t * dx, py - segment.a.y - t * dy);
  };
  const double left = region.left() + 0.5, right = region.right() + 0.5;
  const double top = region.top() + 0.5, bottom = region.bottom() + 0.5;
  return distance(left, top) <= inside && distance(right, top) <= inside &&
         distance(left, bottom) <= inside && distance(right, bottom) <= inside;
}

double frame_cost(const LineIndex& index, const View& view, PixelBox region,
                  std::size_t lines_limit) {
  if (region.empty()) return 0.0;
  const std::size_t near = index.estimate(track_box(view, pixel_rect(region)));
  if (near > lines_limit) return double(near) * cost_per_line;
  const double width = stroke_width(view);
  const double reach = std::max(width, 1.0) * 0.5 + 0.5;
  const double area = double(region.width()) * double(region.height());
  const double diagonal = std::hypot(double(region.width()), double(region.height()));
  const bool may_hide = may_cover(width, region);
  double mapping = 0.0, shading = 0.0;
  std::vector<std::uint32_t> scratch;
  for_each_visible(index, view, pixel_rect(region), scratch, [&](const Segment& s, LineKind) {
    // Every line is mapped (twice when a wide stroke may hide the rest); the painter shades a
    // band about the segment two reaches wide (four pixels at least), never more than the region.
    mapping += may_hide ? 2.0 * cost_per_line : cost_per_line;
    const double length = std::min(std::hypot(s.b.x - s.a.x, s.b.y - s.a.y), diagonal);
    if (may_hide && covers(s, width, region)) shading = 0.0;
    shading += std::min((length + 2.0 * reach) * std::max(2.0 * reach, 4.0), area);
  });
  return mapping + shading;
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
  fill_white(picture.data(), picture.stride(), region);
  return paint_lines(picture.data(), picture.stride(), index, view, region, cancel);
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
  const int bands = std::min(h, threads * 2);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::uint32_t* const bits = image.data();
  const std::ptrdiff_t stride = image.stride();
  const auto work = [&] {
    for (int band = next++; band < bands; band = next++) {
      const int top = h * band / bands, bottom = h * (band + 1) / bands;
      const PixelBox rows{0, top, w, bottom - top};
      fill_white(bits, stride, rows);
      if (!paint_lines(bits, stride, index, view, rows, cancel)) {
        failed = true;
        return;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no thread to be had: the bands are shared among those that started
      }
    }
    work();
  }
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
