#include "canvas_widget.hpp"

#include <QPainter>

namespace zandolo::studio {

// Placeholder until the canvas lands: a white area.
CanvasWidget::CanvasWidget(QWidget* parent) : QWidget(parent) {}
CanvasWidget::~CanvasWidget() = default;
void CanvasWidget::set_track(const format_core::Track* track) {
  track_ = track;
  update();
}
void CanvasWidget::fit_to_track() {}
void CanvasWidget::zoom_in() {}
void CanvasWidget::zoom_out() {}
void CanvasWidget::reset_view() {}
void CanvasWidget::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::white); }

}  // namespace zandolo::studio
