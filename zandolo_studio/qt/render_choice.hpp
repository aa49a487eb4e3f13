#pragma once

#include <QString>

namespace zandolo::studio {

/// Who paints the canvas: QPainter on the CPU, or OpenGL.
enum class CanvasRenderer { Cpu, Gl };

/// True for the renderer strings of software rasterisers, where QPainter beats OpenGL.
[[nodiscard]] bool is_software_renderer(const QString& gl_renderer);

/// ZANDOLO_RENDERER=cpu|gl when set; otherwise the GPU when the OpenGL here is hardware.
[[nodiscard]] CanvasRenderer choose_renderer();

}  // namespace zandolo::studio
