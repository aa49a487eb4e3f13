#pragma once

#include <QString>

#include "canvas_widget.hpp"

namespace zandolo::studio {

/// True for the renderer strings of software rasterisers, where QPainter beats OpenGL.
[[nodiscard]] bool is_software_renderer(const QString& gl_renderer);

/// ZANDOLO_RENDERER=cpu|gl when set; otherwise the GPU when the OpenGL here is hardware.
[[nodiscard]] CanvasWidget::Renderer choose_renderer();

}  // namespace zandolo::studio
