#include "overview_widget.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <algorithm>

#include "canvas_widget.hpp"
#include "guarded_run.hpp"
#include "pixel_image.hpp"
#include "zandolo/studio/overview.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

OverviewWidget::OverviewWidget(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumSize(32, 32);
  setCursor(Qt::PointingHandCursor);
  setToolTip(u"The whole track; click or drag to move the view there"_s);
  connect(&watcher_, &QFutureWatcherBase::finished, this, &OverviewWidget::finished);
}

OverviewWidget::~OverviewWidget() {
  // The worker holds its own lines and picture; it only needs to stop early.
  if (running_) running_->cancel->store(true);
  watcher_.disconnect(this);
}

QSize OverviewWidget::sizeHint() const { return {200, 140}; }

void OverviewWidget::follow(CanvasWidget* canvas) {
  canvas_ = canvas;
  canvas_->installEventFilter(this);  // its size changes the rectangle
  connect(canvas_, &CanvasWidget::view_changed, this, [this] { update(); });
  connect(canvas_, &CanvasWidget::frame_ready, this, &OverviewWidget::take_lines);
  take_lines();
}

void OverviewWidget::track_replaced() {
  waiting_for_lines_ = true;
  if (running_) running_->cancel->store(true);  // the old track's picture is no longer wanted
  shown_.reset();
  shown_lines_.reset();
  update();
}

bool OverviewWidget::picture_ready() const {
  return shown_ && shown_lines_ == lines_ && !waiting_for_lines_ && shown_->width() == width() &&
         shown_->height() == height();
}

void OverviewWidget::take_lines() {
  // The canvas says so both for new lines and for each finished frame; only new lines count.
  std::shared_ptr<const canvas::LineIndex> lines = canvas_->line_index();
  if (!lines || !canvas_->lines_current()) return;
  waiting_for_lines_ = false;
  if (lines == lines_ && shown_lines_ == lines_) return;
  lines_ = std::move(lines);
  redraw();
}

void OverviewWidget::redraw() {
  if (!lines_ || waiting_for_lines_ || width() <= 0 || height() <= 0) return;
  failed_ = false;
  const canvas::View view = overview::fitted_view(*lines_, width(), height());
  if (running_) {
    // A picture of another fit or size is not worth finishing; one of this view is, and is
    // then brought up to the newest lines.
    if (running_->view != view) running_->cancel->store(true);
    again_ = true;
    return;
  }
  const bool same_view = shown_ && shown_lines_ && shown_view_ == view;
  if (same_view && shown_lines_ == lines_) return;
  running_ = Job{lines_, view, std::make_shared<std::atomic<bool>>(false), nullptr};
  if (same_view) {
    // An edit: only the pixels around the lines it touched are painted again, on a copy.
    running_->from = shown_lines_;
    canvas::PixelBuffer base(shown_->width(), shown_->height());
    std::copy_n(shown_->data(), std::size_t(shown_->stride()) * shown_->height(), base.data());
    watcher_.setFuture(run_guarded(
        [base = std::make_shared<canvas::PixelBuffer>(std::move(base)), from = running_->from,
         lines = running_->lines, view, cancel = running_->cancel]() -> Picture {
          if (!overview::patch(*base, view, *from, *lines, cancel.get()))
            return std::make_shared<canvas::PixelBuffer>();
          return base;
        },
        [](JobFailure why) { return Picture(std::unexpect, why); }));
    return;
  }
  const int threads = std::clamp(QThread::idealThreadCount(), 1, 2);
  watcher_.setFuture(run_guarded(
      [lines = running_->lines, view = running_->view, cancel = running_->cancel,
       threads]() -> Picture {
        return std::make_shared<canvas::PixelBuffer>(
            overview::render(*lines, view, threads, cancel.get()));
      },
      [](JobFailure why) { return Picture(std::unexpect, why); }));
}

void OverviewWidget::finished() {
  const Job job = *running_;
  running_.reset();
  const Picture picture = result_of(watcher_.future());
  if (!picture || !*picture) {
    if (!job.cancel->load()) {
      // Drawing it again at once would fail again; a new track or size tries anew.
      failed_ = true;
      const std::string_view why = failure_text(picture ? JobFailure::Other : picture.error());
      update();
      emit drawing_failed(QString::fromUtf8(why.data(), qsizetype(why.size())));
      return;
    }
  } else if (!job.cancel->load() && !(*picture)->empty()) {
    // A picture of lines edited since still stands: the next patch starts from it.
    failed_ = false;
    shown_ = std::move(**picture);
    shown_view_ = job.view;
    shown_lines_ = job.lines;
    update();
    emit redrawn();
  }
  if (waiting_for_lines_) {
    again_ = false;  // the new track's lines start their own picture
    return;
  }
  if (std::exchange(again_, false) || !picture_ready()) redraw();
}

QRectF OverviewWidget::view_rect() const {
  if (!canvas_ || !shown_) return {};
  const canvas::CanvasState& state = canvas_->state();
  const canvas::View view{state.position, state.zoom, double(canvas_->width()),
                          double(canvas_->height())};
  const canvas::PixelRect r = overview::view_rect(shown_view_, view);
  return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

void OverviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), to_qcolor(canvas::background_colour));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!shown_ || waiting_for_lines_ || failed_) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const bool empty = lines_ && lines_->empty() && !waiting_for_lines_;
    painter.drawText(rect(), Qt::AlignCenter,
                     failed_ ? u"Could not draw the overview"_s
                     : empty ? u"No lines"_s
                             : u"Drawing…"_s);
    return;
  }
  painter.drawImage(0, 0, borrowed_image(*shown_));
  if (shown_lines_->empty()) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter, u"No lines"_s);
    return;
  }
  // A view far smaller than a pixel still shows as a small box; one far larger is cut at the
  // edges so its border stays in sight.
  QRectF r = view_rect();
  const QPointF centre = r.center();
  r.setWidth(std::max(r.width(), 5.0));
  r.setHeight(std::max(r.height(), 5.0));
  r.moveCenter(centre);
  r = r.intersected(QRectF(rect()).adjusted(0.5, 0.5, -1.5, -1.5));
  painter.setRenderHint(QPainter::Antialiasing, false);
  // An outline only, as a view wider than the track would otherwise tint the whole picture;
  // a white halo keeps it apart from lines drawn in any colour.
  if (r.isEmpty()) return;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 3.0));
  painter.drawRect(r);
  painter.setPen(QPen(QColor(0xd0, 0x40, 0x00), 1.0));
  painter.drawRect(r);
}

void OverviewWidget::resizeEvent(QResizeEvent*) { redraw(); }

void OverviewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) centre_canvas_at(event->position());
  event->accept();
}

void OverviewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) centre_canvas_at(event->position());
  event->accept();
}

void OverviewWidget::centre_canvas_at(QPointF pixel) {
  if (!canvas_ || !shown_ || waiting_for_lines_ || shown_lines_->empty()) return;
  const canvas::Point point = overview::track_point(shown_view_, {pixel.x(), pixel.y()});
  canvas_->set_camera(point, canvas_->state().zoom);
}

bool OverviewWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == canvas_ && event->type() == QEvent::Resize) update();
  return QWidget::eventFilter(watched, event);
}

}  // namespace zandolo::studio
