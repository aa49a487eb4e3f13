#pragma once

#include <QCursor>
#include <QFutureWatcher>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "render_choice.hpp"
#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/canvas/viewport.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/studio/guarded_job.hpp"

class QAbstractButton;

namespace zandolo::studio {

class GlCanvasView;
class OutOfViewHint;

/// The track canvas in the window: owns the camera, draws the document's lines, pans and zooms.
/// Draws on the GPU where the OpenGL is hardware, otherwise with QPainter; a slow frame is
/// painted off the UI thread while the last picture, moved and scaled, stands in.
class CanvasWidget : public QWidget {
  Q_OBJECT

 public:
  using Renderer = CanvasRenderer;

  explicit CanvasWidget(QWidget* parent = nullptr);
  /// With the renderer chosen by the caller instead of by the machine and ZANDOLO_RENDERER.
  CanvasWidget(Renderer renderer, QWidget* parent);
  ~CanvasWidget() override;

  /// The track to draw, owned by the document. Call again after every change to it (load, New);
  /// the camera does not move. The lines are copied, so the track may go away afterwards.
  void set_track(const format_core::Track* track);

  /// A new track's lines, shared with the document; a big track's are drawn once `show_lines`
  /// brings them with their grid.
  void set_track(std::shared_ptr<const canvas::LineIndex> lines);

  /// The same track's lines after an edit, shared with the document: the camera stays, and the
  /// last picture stands in until the new one is painted.
  void show_lines(std::shared_ptr<const canvas::LineIndex> index);

  /// Centre and zoom so that every line shows.
  void fit_to_track();
  /// One step (a factor of 2) about the canvas centre.
  void zoom_in();
  void zoom_out();
  /// The first view: track point (0, 0) at the centre, one pixel per unit.
  void reset_view();
  /// Strokes thinner than a pixel drawn one pixel wide at full colour; off at start.
  void set_hairlines(bool on);
  [[nodiscard]] bool hairlines() const { return hairlines_; }

  /// The cursor a tool shows over the canvas; none gives the canvas's own open and closed hand.
  void set_tool_cursor(std::optional<QCursor> cursor);

  /// Puts the camera somewhere directly (scripts, tests, screenshots).
  void set_camera(canvas::Point position, double zoom);
  [[nodiscard]] const canvas::CanvasState& state() const { return state_; }
  [[nodiscard]] Renderer renderer() const { return renderer_; }
  /// The GPU view, when the canvas draws on the GPU.
  [[nodiscard]] GlCanvasView* gl_view() const { return gl_; }
  /// The lines the canvas draws, shared read-only (the overview draws from them too).
  [[nodiscard]] std::shared_ptr<const canvas::LineIndex> line_index() const { return index_; }
  /// True once `line_index` holds the lines of the track last given to `set_track`.
  [[nodiscard]] bool lines_current() const { return indexed_track_ == track_; }
  /// True when the picture on screen is the finished one for the current view and track.
  [[nodiscard]] bool frame_is_current() const;
  /// The note shown over the canvas while the track has lines but none in view; hidden otherwise.
  [[nodiscard]] QWidget* out_of_view_hint() const;
  /// Its button, which fits the view to the track as Home does.
  [[nodiscard]] QAbstractButton* out_of_view_fit_button() const;

 signals:
  /// After any pan or zoom.
  void view_changed(double zoom);
  /// The track point under the cursor, while it is over the canvas.
  void cursor_track_position(double x, double y);
  /// A frame finished off the UI thread, or the lines of a new track are ready.
  void frame_ready();
  /// The lines or a frame could not be had for memory: the canvas shows none of them.
  void drawing_failed(const QString& why);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Picture {
    canvas::PixelBuffer image;
    canvas::View view;
    std::uint64_t track = 0;
    std::uint64_t lines = 0;
  };

  void handle(const canvas::Event& event, std::optional<canvas::Point> cursor);
  void view_moved();
  [[nodiscard]] canvas::View current_view() const;
  void use_index(std::shared_ptr<const canvas::LineIndex> index, std::uint64_t track);
  void paint_cpu(QPainter& painter);
  void paint_stand_in(QPainter& painter, const canvas::View& view);
  void request_frame(const canvas::View& view);
  void start_frame();
  void frame_finished();
  void update_hint();

  Renderer renderer_;
  canvas::CanvasState state_;
  bool hairlines_ = false;
  std::optional<QCursor> tool_cursor_;
  GlCanvasView* gl_ = nullptr;
  OutOfViewHint* hint_ = nullptr;

  std::shared_ptr<const canvas::LineIndex> index_;
  std::uint64_t track_ = 0;          // counts set_track calls
  std::uint64_t indexed_track_ = 0;  // the call index_ belongs to
  std::uint64_t lines_ = 0;          // counts the edits shown, so a picture knows it is old
  bool fit_when_ready_ = false;
  using IndexResult = std::expected<std::shared_ptr<const canvas::LineIndex>, JobFailure>;
  QFutureWatcher<IndexResult> index_watcher_;
  std::shared_ptr<std::atomic<bool>> index_cancel_ = std::make_shared<std::atomic<bool>>(false);

  std::optional<Picture> picture_;  // the last finished picture, shown or standing in
  struct Job {
    canvas::View view;
    std::uint64_t track = 0;
    std::uint64_t lines = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  std::optional<Job> running_;
  using FrameResult = std::expected<std::shared_ptr<canvas::PixelBuffer>, JobFailure>;
  QFutureWatcher<FrameResult> frame_watcher_;
};

}  // namespace zandolo::studio
