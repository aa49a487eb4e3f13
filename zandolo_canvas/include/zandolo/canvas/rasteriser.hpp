#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"

namespace zandolo::canvas {

/// One pixel as four bytes in memory, red first, then green, blue and alpha (255).
[[nodiscard]] constexpr std::uint32_t packed(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | 0xff000000u;
}
[[nodiscard]] std::uint32_t packed(Colour colour);
[[nodiscard]] constexpr std::uint8_t red(std::uint32_t pixel) { return pixel & 0xff; }
[[nodiscard]] constexpr std::uint8_t green(std::uint32_t pixel) { return (pixel >> 8) & 0xff; }
[[nodiscard]] constexpr std::uint8_t blue(std::uint32_t pixel) { return (pixel >> 16) & 0xff; }

/// A rectangle of whole pixels; `right()` and `bottom()` are the last column and row inside.
struct PixelBox {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  [[nodiscard]] int left() const { return x; }
  [[nodiscard]] int top() const { return y; }
  [[nodiscard]] int width() const { return w; }
  [[nodiscard]] int height() const { return h; }
  [[nodiscard]] int right() const { return x + w - 1; }
  [[nodiscard]] int bottom() const { return y + h - 1; }
  [[nodiscard]] bool empty() const { return w <= 0 || h <= 0; }
  [[nodiscard]] PixelBox intersected(const PixelBox& o) const {
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
    return {l, t, std::max(0, r - l), std::max(0, b - t)};
  }
  bool operator==(const PixelBox&) const = default;
};

/// A picture in plain memory: `height` rows of `width` pixels, rows `stride` pixels apart. The
/// studio shows it without copying; the tool writes it to PNG.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  /// Not cleared: painting a frame writes every pixel.
  PixelBuffer(int width, int height);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] std::ptrdiff_t stride() const { return width_; }
  [[nodiscard]] bool empty() const { return width_ <= 0 || height_ <= 0; }
  [[nodiscard]] PixelBox rect() const { return {0, 0, width_, height_}; }
  [[nodiscard]] std::uint32_t* data() { return pixels_.get(); }
  [[nodiscard]] const std::uint32_t* data() const { return pixels_.get(); }
  [[nodiscard]] std::uint32_t* row(int y) { return data() + stride() * y; }
  [[nodiscard]] const std::uint32_t* row(int y) const { return data() + stride() * y; }
  [[nodiscard]] std::uint32_t pixel(int x, int y) const { return row(y)[x]; }

 private:
  struct Free {
    void operator()(std::uint32_t* p) const;
  };
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<std::uint32_t[], Free> pixels_;
};

/// About how many pixels painting `region` shades, each line costing a few pixels more for its
/// mapping: the work of the frame, however few or many its lines. However many strokes pile on
/// a pixel, the painter shades it a bounded number of times. Past `lines_limit` lines near the
/// region it stops looking at them one by one and answers a bound instead.
[[nodiscard]] double frame_cost(const LineIndex& index, const View& view, PixelBox region,
                                std::size_t lines_limit);

/// Fills `region` of `picture` white and paints, antialiased and in paint order, every line
/// whose stroke meets it; pixels outside the region stay as they were. Each pixel is shaded
/// from the lines alone, so a region matches the whole frame to the bit. A pixel starts from
/// the last stroke that covers it whole; under a pile of partly covering strokes since then
/// (about sixteen strong ones, or 64 faint ones) it starts from white under the earliest of the
/// pile. The work is bounded by the picture and the strokes' length in it, not by strokes times
/// picture. Returns false when `cancel` was raised first (the region is then unfinished).
bool paint_region(PixelBuffer& picture, const LineIndex& index, const View& view, PixelBox region,
                  const std::atomic<bool>* cancel = nullptr);

/// A whole frame. With `threads` above one it is painted in horizontal bands taken by that many
/// threads; every band paints the same segments as a single pass would, so the pictures match.
/// Empty when cancelled.
/// `reuse`, when it has the frame's size, is painted over instead of a fresh picture: a fresh
/// 1200 × 800 picture costs a thousand page faults.
[[nodiscard]] PixelBuffer render_frame(const LineIndex& index, const View& view, int threads = 1,
                                       const std::atomic<bool>* cancel = nullptr,
                                       PixelBuffer reuse = {});

/// A move of a picture by whole pixels.
struct PixelShift {
  int x = 0;
  int y = 0;
  bool operator==(const PixelShift&) const = default;
};

/// The whole-pixel shift from a picture of `from` to one of `to`, when `to` only pans: same
/// size and zoom, and the track moved by a whole number of pixels.
[[nodiscard]] std::optional<PixelShift> pan_shift(const View& from, const View& to);

/// The parts of a `width` × `height` canvas that a picture shifted by `shift` leaves uncovered.
[[nodiscard]] std::vector<PixelBox> exposed_strips(int width, int height, PixelShift shift);

/// The parts of a picture of `view`, panned by `shift` from the last one, that the move cannot
/// carry over: around every line reaching past the old or the new canvas edge.
[[nodiscard]] std::vector<PixelBox> lines_cut_differently(int width, int height, PixelShift shift,
                                                          const View& view, const LineIndex& index);

/// Turns `picture` of `from` into a picture of `to` by moving the pixels it already has and
/// painting only the strips that came into view and the lines cut at an edge. False, and
/// nothing changed, when `to` is not a pan of `from`.
bool scroll_frame(PixelBuffer& picture, const View& from, const View& to, const LineIndex& index);

}  // namespace zandolo::canvas
