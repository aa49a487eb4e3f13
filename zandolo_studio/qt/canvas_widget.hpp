#pragma once

#include <QWidget>

#include "zandolo/format_core/track.hpp"

namespace zandolo::studio {

/// The track canvas in the window: owns the camera, draws the document's lines, pans and zooms.
class CanvasWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CanvasWidget(QWidget* parent = nullptr);
  ~CanvasWidget() override;

  /// The track to draw, owned by the document. Call again after every change to it (load, New);
  /// the camera does not move.
  void set_track(const format_core::Track* track);

  /// Centre and zoom so that every line shows.
  void fit_to_track();
  /// One step (a factor of 2) about the canvas centre.
  void zoom_in();
  void zoom_out();
  /// The first view: track point (0, 0) at the centre, one pixel per unit.
  void reset_view();

 signals:
  /// After any pan or zoom.
  void view_changed(double zoom);
  /// The track point under the cursor, while it is over the canvas.
  void cursor_track_position(double x, double y);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const format_core::Track* track_ = nullptr;
};

}  // namespace zandolo::studio
