#include "cpu_renderer.hpp"

#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace zandolo::studio {

namespace {

// How often a long paint looks at its cancel flag.
constexpr int lines_between_checks = 4096;

QPen stroke(canvas::LineKind kind, double width) {
  return QPen(to_qcolor(canvas::colour_of(kind)), width, Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
}

// Paints every line meeting `region` onto `image`, unclipped, over whatever is there.
bool paint_lines(QImage& image, const canvas::LineIndex& index, const canvas::View& view,
                 QRect region, const std::atomic<bool>* cancel) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double width = canvas::stroke_width(view);
  // Thin pens go through QPainter's thin-line stroker, which strokes every line of a drawLines
  // batch on its own, so runs of one colour go out together. Wider pens stroke a batch as one
  // outline, where overlaps would hang on the batching: those go one line at a time.
  const bool batch = width <= 1.0;
  std::vector<QLineF> run;
  std::optional<canvas::LineKind> run_kind;
  const auto flush = [&] {
    if (!run.empty()) painter.drawLines(run.data(), static_cast<int>(run.size()));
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
                             if (run_kind != kind) {
                               flush();
                               painter.setPen(stroke(kind, width));
                               run_kind = kind;
                             }
                             const QLineF line(s.a.x, s.a.y, s.b.x, s.b.y);
                             if (!batch) {
                               painter.drawLine(line);
                               return;
                             }
                             run.push_back(line);
                             if (run.size() >= 4096) flush();
                           });
  flush();
  return !cancelled;
}

void copy_pixels(const QImage& from, QImage& to, QRect region) {
  const std::size_t bytes = std::size_t(region.width()) * 4;  // RGB32
  for (int y = region.top(); y <= region.bottom(); ++y)
    std::memcpy(to.scanLine(y) + region.left() * 4, from.constScanLine(y) + region.left() * 4, bytes);
}

// Scratch pictures outlive the frame that used them: a fresh 1200 x 800 one costs about a
// thousand page faults, as much as painting a zoomed-in frame.
std::mutex scratch_mutex;
std::vector<QImage> spare_scratch;

QImage take_scratch(QSize size) {
  {
    const std::lock_guard lock(scratch_mutex);
    for (auto it = spare_scratch.begin(); it != spare_scratch.end(); ++it) {
      if (it->size() != size) continue;
      QImage found = std::move(*it);
      spare_scratch.erase(it);
      return found;
    }
  }
  return QImage(size, QImage::Format_RGB32);
}

void return_scratch(QImage scratch) {
  const std::lock_guard lock(scratch_mutex);
  spare_scratch.push_back(std::move(scratch));
  // Keep one per core at most; a resized canvas leaves the old sizes behind.
  if (spare_scratch.size() > std::size_t(std::max(2, QThread::idealThreadCount())))
    spare_scratch.erase(spare_scratch.begin());
}

}  // namespace

QColor to_qcolor(canvas::Colour colour) {
  return QColor::fromRgbF(colour.r, colour.g, colour.b, colour.a);
}

bool paint_region(QImage& image, QImage& scratch, const canvas::LineIndex& index,
                  const canvas::View& view, QRect region, const std::atomic<bool>* cancel) {
  region &= image.rect();
  if (region.isEmpty()) return true;
  const QColor white = to_qcolor(canvas::background_colour);
  if (region == image.rect()) {
    image.fill(white);
    return paint_lines(image, index, view, region, cancel);
  }
  if (scratch.size() != image.size() || scratch.format() != image.format())
    scratch = QImage(image.size(), image.format());
  QPainter(&scratch).fillRect(region, white);
  if (!paint_lines(scratch, index, view, region, cancel)) return false;
  copy_pixels(scratch, image, region);
  return true;
}

QImage render_frame(const canvas::LineIndex& index, const canvas::View& view, int threads,
                    const std::atomic<bool>* cancel, QImage reuse) {
  const int w = std::max(0, static_cast<int>(view.width));
  const int h = std::max(0, static_cast<int>(view.height));
  const bool reusable = reuse.size() == QSize(w, h) && reuse.format() == QImage::Format_RGB32 &&
                        reuse.isDetached();
  QImage image = reusable ? std::move(reuse) : QImage(w, h, QImage::Format_RGB32);
  if (image.isNull()) return image;
  if (threads <= 1) {
    QImage unused;
    if (!paint_region(image, unused, index, view, image.rect(), cancel)) return {};
    return image;
  }
  // More bands than threads, taken in turn, so a band thick with lines does not hold up the
  // rest. Each thread paints on its own scratch picture and copies its bands' rows over.
  const int bands = std::min(h, threads * 2);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  uchar* const bits = image.bits();  // detaches once here, not from several threads
  const auto work = [&] {
    QImage scratch = take_scratch(image.size());
    const auto give_back = qScopeGuard([&] { return_scratch(std::move(scratch)); });
    for (int band = next++; band < bands; band = next++) {
      const int top = h * band / bands, bottom = h * (band + 1) / bands;
      const QRect rows(0, top, w, bottom - top);
      QPainter(&scratch).fillRect(rows, to_qcolor(canvas::background_colour));
      if (!paint_lines(scratch, index, view, rows, cancel)) {
        failed = true;
        return;
      }
      // Rows of one band belong to one thread: the copies never overlap.
      const std::size_t bytes = std::size_t(image.bytesPerLine()) * (bottom - top);
      std::memcpy(bits + std::size_t(image.bytesPerLine()) * top, scratch.constScanLine(top), bytes);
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

std::vector<QRect> lines_cut_differently(QSize size, QPoint shift, const canvas::View& view,
                                         const canvas::LineIndex& index) {
  // A line that reaches past the old picture's edge or past the new one's was cut (by us or by
  // QPainter) at a different point along it in the two pictures, and QPainter shades a line from
  // where it starts; so every such line is painted again, with everything under it.
  const double w = size.width(), h = size.height();
  const double reach = std::max(canvas::stroke_width(view), 1.0) * 0.5 + 2.0;
  std::vector<canvas::PixelRect> edges;
  for (const QPointF at : {QPointF(0, 0), QPointF(shift)}) {
    const double x = at.x(), y = at.y();
    edges.push_back({x - 2, y - 2, x + 2, y + h + 2});
    edges.push_back({x + w - 2, y - 2, x + w + 2, y + h + 2});
    edges.push_back({x - 2, y - 2, x + w + 2, y + 2});
    edges.push_back({x - 2, y + h - 2, x + w + 2, y + h + 2});
  }
  std::vector<QRect> rects;
  std::vector<std::uint32_t> scratch;
  for (const canvas::PixelRect& edge : edges) {
    QRectF around;
    canvas::for_each_visible(index, view, edge, scratch, [&](const canvas::Segment& s, canvas::LineKind) {
      around |= QRectF(QPointF(std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y)),
                       QPointF(std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)))
                    .adjusted(-reach, -reach, reach, reach);
    });
    const QRect rect = around.toAlignedRect() & QRect(QPoint(0, 0), size);
    if (!rect.isEmpty()) rects.push_back(rect);
  }
  return rects;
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
  QImage scratch;
  for (const QRect& strip : exposed_strips(picture.size(), *shift))
    paint_region(picture, scratch, index, to, strip);
  for (const QRect& rect : lines_cut_differently(picture.size(), *shift, to, index))
    paint_region(picture, scratch, index, to, rect);
  return true;
}

}  // namespace zandolo::studio
