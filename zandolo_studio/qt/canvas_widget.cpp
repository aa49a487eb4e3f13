#include "canvas_widget.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QWheelEvent>
#include <cmath>
#include <new>

#include "freed_memory.hpp"
#include "gl_canvas_view.hpp"
#include "guarded_run.hpp"
#include "pixel_image.hpp"
#include "render_choice.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/studio/frame_policy.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

/// A small note over the middle of the canvas with a button that brings the track into view.
class OutOfViewHint : public QFrame {
 public:
  explicit OutOfViewHint(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->addWidget(new QLabel(u"None of the track's lines are in sight."_s, this));
    button = new QPushButton(u"Fit to track"_s, this);
    button->setToolTip(u"Centre and zoom so every line shows (Home)"_s);
    button->setFocusPolicy(Qt::NoFocus);  // the canvas keeps the keys
    row->addWidget(button);
    hide();
  }
  QPushButton* button = nullptr;
};

namespace {

canvas::Point to_point(const QPointF& p) { return {p.x(), p.y()}; }

canvas::MouseButton to_button(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return canvas::MouseButton::Left;
    case Qt::RightButton:
      return canvas::MouseButton::Right;
    case Qt::MiddleButton:
      return canvas::MouseButton::Middle;
    case Qt::BackButton:
      return canvas::MouseButton::Back;
    case Qt::ForwardButton:
      return canvas::MouseButton::Forward;
    default:
      return canvas::MouseButton::Other;
  }
}

/// What went wrong with a job that gave no picture or no lines, for the status bar.
template <class Result>
QString failure_words(const Result& result) {
  const std::string_view why = failure_text(result ? JobFailure::Other : result.error());
  return QString::fromUtf8(why.data(), qsizetype(why.size()));
}

}  // namespace

CanvasWidget::CanvasWidget(QWidget* parent) : CanvasWidget(choose_renderer(), parent) {}

CanvasWidget::CanvasWidget(Renderer renderer, QWidget* parent)
    : QWidget(parent), renderer_(renderer) {
  setMouseTracking(true);
  setMinimumSize(64, 64);
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (renderer_ == Renderer::Gl) {
    gl_ = new GlCanvasView(this);
    // The GL view only shows pictures; every mouse event reaches this widget.
    gl_->setAttribute(Qt::WA_TransparentForMouseEvents);
    gl_->setGeometry(rect());
    gl_->set_view(current_view());
  }
  connect(&index_watcher_, &QFutureWatcherBase::finished, this, [this] {
    // A later set_track may have started meanwhile; only its own grid is used.
    const IndexResult index = result_of(index_watcher_.future());
    if (index_watcher_.property("track").toULongLong() != track_) return;
    // The document's own grid came first (show_lines): this build was cut short for it, and its
    // empty result must not replace the lines on screen.
    if (indexed_track_ == track_) return;
    const bool made = index && *index;
    if (!made) emit drawing_failed(failure_words(index));
    use_index(made ? *index : std::make_shared<canvas::LineIndex>(), track_);
    return_freed_memory();  // the old track's lines, unless a frame still draws them
  });
  connect(&frame_watcher_, &QFutureWatcherBase::finished, this, &CanvasWidget::frame_finished);
  // Made after the GL view, so it shows above it.
  hint_ = new OutOfViewHint(this);
  connect(hint_->button, &QPushButton::clicked, this, &CanvasWidget::fit_to_track);
  use_index(std::make_shared<canvas::LineIndex>(), 0);
}

CanvasWidget::~CanvasWidget() {
  // Both jobs stop within a few thousand lines, so closing the window does not wait on them.
  if (running_) running_->cancel->store(true);
  index_cancel_->store(true);
  frame_watcher_.waitForFinished();  // the job reads only its own copy of the lines
  index_watcher_.waitForFinished();
}

void CanvasWidget::set_track(const format_core::Track* track) {
  ++track_;
  index_cancel_->store(true);  // the grid of the track before is no longer wanted
  index_cancel_ = std::make_shared<std::atomic<bool>>(false);
  canvas::BigArray<canvas::IndexedLine> lines;
  try {
    if (track) lines = canvas::LineIndex::lines_of(*track);
    if (frame_policy::index_at_once(lines.size())) {
      use_index(std::make_shared<canvas::LineIndex>(std::move(lines)), track_);
      return;
    }
  } catch (const std::bad_alloc&) {
    // No exception may leave an event handler: the track stays, drawn without its lines.
    use_index(std::make_shared<canvas::LineIndex>(), track_);
    emit drawing_failed(u"out of memory"_s);
    return;
  }
  index_watcher_.setProperty("track", QVariant::fromValue<qulonglong>(track_));
  index_watcher_.setFuture(run_guarded(
      [lines = std::move(lines), cancel = index_cancel_]() mutable -> IndexResult {
        return std::make_shared<const canvas::LineIndex>(std::move(lines), cancel.get());
      },
      [](JobFailure why) { return IndexResult(std::unexpect, why); }));
}

void CanvasWidget::set_track(std::shared_ptr<const canvas::LineIndex> lines) {
  ++track_;
  index_cancel_->store(true);  // the grid of the track before is no longer wanted
  index_cancel_ = std::make_shared<std::atomic<bool>>(false);
  if (!lines->wants_rebuild()) use_index(std::move(lines), track_);
}

void CanvasWidget::show_lines(std::shared_ptr<const canvas::LineIndex> index) {
  if (!index) return;
  index_cancel_->store(true);  // the document's own lines win over a grid still being built
  ++lines_;
  // A Fit asked for while the grid was being built is carried out on these lines.
  use_index(std::move(index), track_);
}

void CanvasWidget::use_index(std::shared_ptr<const canvas::LineIndex> index, std::uint64_t track) {
  index_ = std::move(index);
  indexed_track_ = track;
  if (gl_) gl_->set_lines(index_);
  if (fit_when_ready_ && track == track_) {
    fit_when_ready_ = false;
    fit_to_track();
  }
  update();
  if (gl_) gl_->update();
  update_hint();
  emit frame_ready();
}

void CanvasWidget::fit_to_track() {
  if (indexed_track_ != track_) {
    fit_when_ready_ = true;  // the grid of the new track is still being built
    return;
  }
  const canvas::Camera camera = canvas::fit(*index_, width(), height());
  set_camera(camera.position, camera.zoom);
}

void CanvasWidget::zoom_in() {
  canvas::zoom_about(state_, 1.0, {width() * 0.5, height() * 0.5}, width(), height());
  view_moved();
}

void CanvasWidget::zoom_out() {
  canvas::zoom_about(state_, -1.0, {width() * 0.5, height() * 0.5}, width(), height());
  view_moved();
}

void CanvasWidget::reset_view() { set_camera({}, 0.0); }

void CanvasWidget::set_hairlines(bool on) {
  if (hairlines_ == on) return;
  hairlines_ = on;
  if (gl_) {
    gl_->set_view(current_view());
    gl_->update();
  }
  update();
}

QWidget* CanvasWidget::out_of_view_hint() const { return hint_; }

QAbstractButton* CanvasWidget::out_of_view_fit_button() const { return hint_->button; }

void CanvasWidget::update_hint() {
  // Only a track whose grid is ready is judged: a new track's lines are not known before.
  const bool lost =
      indexed_track_ == track_ && index_->extent().has_value() && width() > 0 && height() > 0 &&
      !canvas::any_visible(*index_, current_view(), canvas::whole_canvas(current_view()));
  if (lost) {
    hint_->adjustSize();
    hint_->move((width() - hint_->width()) / 2, (height() - hint_->height()) / 2);
    hint_->raise();
  }
  hint_->setVisible(lost);
}

void CanvasWidget::set_tool_cursor(std::optional<QCursor> cursor) {
  tool_cursor_ = std::move(cursor);
  if (tool_cursor_) {
    setCursor(*tool_cursor_);
  } else {
    setCursor(state_.dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  }
}

void CanvasWidget::set_camera(canvas::Point position, double zoom) {
  state_.position = position;
  state_.zoom = std::isnan(zoom) ? 0.0 : std::clamp(zoom, canvas::min_zoom, canvas::max_zoom);
  view_moved();
}

bool CanvasWidget::frame_is_current() const {
  if (indexed_track_ != track_) return false;
  if (gl_) return true;  // the GPU draws every frame whole
  return picture_ && picture_->track == indexed_track_ && picture_->lines == lines_ &&
         picture_->view == current_view();
}

canvas::View CanvasWidget::current_view() const {
  canvas::View view{state_.position, state_.zoom, double(width()), double(height())};
  view.hairlines = hairlines_;
  return view;
}

void CanvasWidget::view_moved() {
  if (gl_) {
    gl_->set_view(current_view());
    gl_->update();
  }
  update();
  update_hint();
  emit view_changed(state_.zoom);
}

void CanvasWidget::handle(const canvas::Event& event, std::optional<canvas::Point> cursor) {
  const canvas::Bounds bounds{0.0, 0.0, double(width()), double(height())};
  if (canvas::update(state_, event, bounds, cursor) == canvas::Action::Redraw) view_moved();
  if (tool_cursor_) {
    setCursor(*tool_cursor_);
  } else {
    switch (canvas::mouse_interaction(state_, bounds, cursor)) {
      case canvas::Interaction::None:
        unsetCursor();
        break;
      case canvas::Interaction::Grab:
        setCursor(Qt::OpenHandCursor);
        break;
      case canvas::Interaction::Grabbing:
        setCursor(Qt::ClosedHandCursor);
        break;
    }
  }
  if (const auto local = canvas::cursor_in(bounds, cursor)) {
    const canvas::Point p = canvas::track_point(state_, *local, width(), height());
    emit cursor_track_position(p.x, p.y);
  }
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
  handle(canvas::ButtonPressed{to_button(event->button())}, to_point(event->position()));
  event->accept();
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
  handle(canvas::ButtonReleased{to_button(event->button())}, to_point(event->position()));
  event->accept();
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  handle(canvas::CursorMoved{}, to_point(event->position()));
  event->accept();
}

void CanvasWidget::wheelEvent(QWheelEvent* event) {
  const double lines = event->angleDelta().y() / 120.0;  // 120 a notch; touchpads send less
  handle(canvas::WheelScrolled{canvas::WheelScrolled::Unit::Lines, 0.0, lines},
         to_point(event->position()));
  event->accept();
}

void CanvasWidget::enterEvent(QEnterEvent* event) {
  handle(canvas::CursorEntered{}, to_point(event->position()));
}

void CanvasWidget::leaveEvent(QEvent*) { handle(canvas::CursorLeft{}, std::nullopt); }

void CanvasWidget::resizeEvent(QResizeEvent*) {
  if (gl_) {
    gl_->setGeometry(rect());
    gl_->set_view(current_view());
  }
  update_hint();
}

void CanvasWidget::paintEvent(QPaintEvent*) {
  if (gl_) return;  // the GL view covers the widget
  QPainter painter(this);
  try {
    paint_cpu(painter);
  } catch (const std::bad_alloc&) {
    picture_.reset();
    painter.fillRect(rect(), to_qcolor(canvas::background_colour));
    emit drawing_failed(u"out of memory"_s);
  }
}

void CanvasWidget::paint_cpu(QPainter& painter) {
  const canvas::View view = current_view();
  if (indexed_track_ == track_) {
    // A picture of the lines before an edit only stands in; it is never shown as finished.
    const bool same_track =
        picture_ && picture_->track == indexed_track_ && picture_->lines == lines_;
    const int threads = std::max(1, QThread::idealThreadCount());
    frame_policy::FramePlan plan = frame_policy::plan_frame(
        *index_, view, same_track ? std::optional(picture_->view) : std::nullopt,
        running_.has_value(), threads);
    if (plan.step == frame_policy::FrameStep::Scroll) {
      if (canvas::scroll_frame(picture_->image, picture_->view, view, *index_)) {
        picture_->view = view;
        plan.step = frame_policy::FrameStep::Show;
      } else {
        plan = frame_policy::plan_whole_frame(*index_, view, threads);
      }
    }
    switch (plan.step) {
      case frame_policy::FrameStep::Show:
        painter.drawImage(0, 0, borrowed_image(picture_->image));
        return;
      case frame_policy::FrameStep::PaintHere: {
        canvas::PixelBuffer old = picture_ ? std::move(picture_->image) : canvas::PixelBuffer();
        picture_ =
            Picture{canvas::render_frame(*index_, view, plan.threads, nullptr, std::move(old)),
                    view, indexed_track_, lines_};
        painter.drawImage(0, 0, borrowed_image(picture_->image));
        return;
      }
      case frame_policy::FrameStep::Scroll:
      case frame_policy::FrameStep::PaintOnWorker:
        request_frame(view);
        break;
    }
  }
  paint_stand_in(painter, view);
}

void CanvasWidget::paint_stand_in(QPainter& painter, const canvas::View& view) {
  painter.fillRect(rect(), to_qcolor(canvas::background_colour));
  if (!picture_ || picture_->track != indexed_track_) return;  // never the old track's lines
  const canvas::View& old = picture_->view;
  const frame_policy::StandIn stand_in = frame_policy::stand_in(old, view);
  if (!stand_in.shown) return;
  QTransform transform;
  transform.translate(stand_in.centre.x, stand_in.centre.y);
  transform.scale(stand_in.scale, stand_in.scale);
  transform.translate(-old.width * 0.5, -old.height * 0.5);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, stand_in.smooth);
  painter.setTransform(transform);
  painter.drawImage(0, 0, borrowed_image(picture_->image));
  painter.restore();
}

void CanvasWidget::request_frame(const canvas::View& view) {
  if (running_) {
    // Only the latest view is worth finishing: an older frame is dropped, and the newest
    // starts when it has stopped.
    if (running_->view != view || running_->track != indexed_track_ || running_->lines != lines_)
      running_->cancel->store(true);
    return;
  }
  start_frame();
}

void CanvasWidget::start_frame() {
  running_ =
      Job{current_view(), indexed_track_, lines_, std::make_shared<std::atomic<bool>>(false)};
  const int threads = std::max(1, QThread::idealThreadCount());
  frame_watcher_.setFuture(run_guarded(
      [index = index_, view = running_->view, cancel = running_->cancel, threads]() -> FrameResult {
        return std::make_shared<canvas::PixelBuffer>(
            canvas::render_frame(*index, view, threads, cancel.get()));
      },
      [](JobFailure why) { return FrameResult(std::unexpect, why); }));
}

void CanvasWidget::frame_finished() {
  const Job job = *running_;
  running_.reset();
  const FrameResult result = result_of(frame_watcher_.future());
  if (!result || !*result) {
    // Asking again at once would fail again: the next view tries. A stopped frame makes way
    // for the view that stopped it.
    if (job.cancel->load()) {
      update();
    } else {
      emit drawing_failed(failure_words(result));
    }
    return;
  }
  const std::shared_ptr<canvas::PixelBuffer>& image = *result;
  if (!job.cancel->load() && !image->empty()) {
    picture_ = Picture{std::move(*image), job.view, job.track, job.lines};
    emit frame_ready();
  }
  update();  // paints the picture, or asks for the view that came since
}

}  // namespace zandolo::studio
