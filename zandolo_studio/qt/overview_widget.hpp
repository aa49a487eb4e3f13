#pragma once

#include <QFutureWatcher>
#include <QWidget>
#include <atomic>
#include <expected>
#include <memory>
#include <optional>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/rasteriser.hpp"

#include "zandolo/studio/guarded_job.hpp"

namespace zandolo::studio {

class CanvasWidget;

/// A small picture of the whole track with the canvas's view as a rectangle on it; a click or
/// a drag moves the canvas there. The picture is drawn on a worker when the track or this
/// widget's size changes; after an edit only the pixels around the lines it touched are painted
/// again, on a worker too; a pan or zoom only moves the rectangle.
class OverviewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit OverviewWidget(QWidget* parent = nullptr);
  ~OverviewWidget() override;

  /// Shows `canvas`'s lines and view from now on, and moves its view on a click.
  void follow(CanvasWidget* canvas);
  /// The document's track was replaced: the old picture goes until the new lines are drawn.
  void track_replaced();

  /// True once the picture of the current lines at the current size stands.
  [[nodiscard]] bool picture_ready() const;
  /// The picture on screen, if one stands.
  [[nodiscard]] const canvas::PixelBuffer* picture() const { return shown_ ? &*shown_ : nullptr; }
  /// The fitted view the picture was drawn with.
  [[nodiscard]] const canvas::View& picture_view() const { return shown_view_; }
  /// The canvas's view on the picture, in this widget's pixels (it may reach past the edges).
  [[nodiscard]] QRectF view_rect() const;

  [[nodiscard]] QSize sizeHint() const override;

 signals:
  /// A new picture stands.
  void redrawn();
  /// The picture could not be drawn; the overview says so until the next one.
  void drawing_failed(const QString& why);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Picture = std::expected<std::shared_ptr<canvas::PixelBuffer>, JobFailure>;

  void take_lines();
  void redraw();
  void finished();
  void centre_canvas_at(QPointF pixel);

  CanvasWidget* canvas_ = nullptr;
  std::shared_ptr<const canvas::LineIndex> lines_;
  bool waiting_for_lines_ = false;  // a new track's lines are still being read out

  std::optional<canvas::PixelBuffer> shown_;  // the picture on screen
  canvas::View shown_view_;
  std::shared_ptr<const canvas::LineIndex> shown_lines_;

  struct Job {
    std::shared_ptr<const canvas::LineIndex> lines;
    canvas::View view;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<const canvas::LineIndex> from;  // a patch of the picture of these lines
  };
  std::optional<Job> running_;
  bool again_ = false;   // the lines or the size changed while a picture was being drawn
  bool failed_ = false;  // the last picture could not be drawn: not asked again until a change
  QFutureWatcher<Picture> watcher_;
};

}  // namespace zandolo::studio
