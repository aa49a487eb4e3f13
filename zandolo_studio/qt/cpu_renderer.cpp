#include "cpu_renderer.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace zandolo::studio {

namespace {

// How often a long paint looks at its cancel flag.
constexpr int lines_between_checks = 4096;

QPen stroke(canvas::LineKind kind, double width) {
  return QPen(to_qcolor(canvas::colour_of(kind)), width, Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
}

}  // namespace

QColor to_qcolor(canvas::Colour colour) {
  return QColor::fromRgbF(colour.r, colour.g, colour.b, colour.a);
}

bool paint_region(QPainter& painter, const canvas::LineIndex& index, const canvas::View& view,
                  QRect region, const std::atomic<bool>* cancel) {
  painter.save();
  painter.setClipRect(region);
  painter.fillRect(region, to_qcolor(canvas::background_colour));
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double width = canvas::stroke_width(view.zoom);
  // Runs of one colour go out in one call; within a run the order cannot show, since blending a
  // colour over itself gives the same result in either order.
  std::vector<QLineF> run;
  std::optional<canvas::LineKind> run_kind;
  const auto flush = [&] {
    if (run.empty()) return;
    painter.setPen(stroke(*run_kind, width));
    painter.drawLines(run.data(), static_cast<int>(run.size()));
    run.clear();
  };
  bool cancelled = false;
  int until_check = lines_between_checks;
  std::vector<std::uint32_t> scratch;
  const canvas::PixelRect pixels{double(region.left()), double(region.top()),
                                 double(region.left() + region.width()),
                                 double(region.top() + region.height())};
  canvas::for_each_visible(index, view, pixels, scratch,
                           [&](const canvas::Segment& s, canvas::LineKind kind) {
                             if (cancelled) return;
                             if (--until_check == 0) {
                               until_check = lines_between_checks;
                               if (cancel && cancel->load(std::memory_order_relaxed)) {
                                 cancelled = true;
                                 return;
                               }
                             }
                             if (run_kind != kind) flush();
                             run_kind = kind;
                             run.emplace_back(s.a.x, s.a.y, s.b.x, s.b.y);
                             if (run.size() >= 1024) flush();
                           });
  if (!cancelled) flush();
  painter.restore();
  return !cancelled;
}

QImage render_frame(const canvas::LineIndex& index, const canvas::View& view, int threads,
                    const std::atomic<bool>* cancel) {
  const int w = std::max(0, static_cast<int>(view.width));
  const int h = std::max(0, static_cast<int>(view.height));
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) return image;
  if (threads <= 1) {
    QPainter painter(&image);
    if (!paint_region(painter, index, view, image.rect(), cancel)) return {};
    return image;
  }
  // More bands than threads, taken in turn, so a band thick with lines does not hold up the
  // rest. Each thread paints through its own QImage over the shared pixels, clipped to its band.
  const int bands = std::min(h, threads * 3);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  uchar* const bits = image.bits();
  const auto bytes_per_line = image.bytesPerLine();
  const auto work = [&] {
    QImage view_of_pixels(bits, w, h, bytes_per_line, QImage::Format_RGB32);
    QPainter painter(&view_of_pixels);
    for (int band = next++; band < bands; band = next++) {
      const int top = h * band / bands, bottom = h * (band + 1) / bands;
      if (!paint_region(painter, index, view, QRect(0, top, w, bottom - top), cancel)) {
        failed = true;
        return;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int i = 1; i < threads; ++i) helpers.emplace_back(work);
    work();
  }
  if (failed) return {};
  return image;
}

std::optional<QPoint> pan_shift(const canvas::View& from, const canvas::View& to) {
  if (from.zoom != to.zoom || from.width != to.width || from.height != to.height)
    return std::nullopt;
  const double scale = std::exp2(to.zoom);
  const double dx = (from.position.x - to.position.x) * scale;
  const double dy = (from.position.y - to.position.y) * scale;
  const double rx = std::round(dx), ry = std::round(dy);
  // A drag by whole pixels comes back within rounding of whole pixels; anything else is redrawn.
  if (!(std::abs(dx - rx) < 1e-6 && std::abs(dy - ry) < 1e-6)) return std::nullopt;
  if (std::abs(rx) >= to.width || std::abs(ry) >= to.height) return std::nullopt;
  return QPoint(static_cast<int>(rx), static_cast<int>(ry));
}

std::vector<QRect> exposed_strips(QSize size, QPoint shift) {
  std::vector<QRect> strips;
  const int w = size.width(), h = size.height();
  // Rows first across the whole width, then columns only between them, so no pixel is painted
  // twice.
  int top = 0, bottom = h;
  if (shift.y() > 0) strips.emplace_back(0, 0, w, shift.y()), top = shift.y();
  if (shift.y() < 0) strips.emplace_back(0, h + shift.y(), w, -shift.y()), bottom = h + shift.y();
  if (shift.x() > 0) strips.emplace_back(0, top, shift.x(), bottom - top);
  if (shift.x() < 0) strips.emplace_back(w + shift.x(), top, -shift.x(), bottom - top);
  return strips;
}

bool scroll_frame(QImage& picture, const canvas::View& from, const canvas::View& to,
                  const canvas::LineIndex& index) {
  const auto shift = pan_shift(from, to);
  if (!shift || picture.size() != QSize(int(to.width), int(to.height))) return false;
  const int w = picture.width(), h = picture.height();
  const int dx = shift->x(), dy = shift->y();
  const int bytes = 4;  // RGB32
  const int row_bytes = (w - std::abs(dx)) * bytes;
  // Rows move in the direction that never reads a row already overwritten.
  const auto move_row = [&](int y) {
    const int source = y - dy;
    if (source < 0 || source >= h) return;
    uchar* dst = picture.scanLine(y) + std::max(dx, 0) * bytes;
    const uchar* src = picture.constScanLine(source) + std::max(-dx, 0) * bytes;
    std::memmove(dst, src, row_bytes);
  };
  if (dy > 0) {
    for (int y = h - 1; y >= 0; --y) move_row(y);
  } else {
    for (int y = 0; y < h; ++y) move_row(y);
  }
  QPainter painter(&picture);
  for (const QRect& strip : exposed_strips(picture.size(), *shift))
    paint_region(painter, index, to, strip);
  return true;
}

}  // namespace zandolo::studio
