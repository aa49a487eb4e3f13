#include "render_choice.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtGlobal>

namespace zandolo::studio {

bool is_software_renderer(const QString& gl_renderer) {
  const QString name = gl_renderer.toLower();
  for (const char16_t* software :
       {u"llvmpipe", u"softpipe", u"software", u"swiftshader", u"lavapipe", u"swrast"}) {
    if (name.contains(QStringView(software))) return true;
  }
  return name.isEmpty();
}

CanvasRenderer choose_renderer() {
  const QByteArray wanted = qgetenv("ZANDOLO_RENDERER");
  if (wanted == "cpu") return CanvasRenderer::Cpu;
  if (wanted == "gl") return CanvasRenderer::Gl;
  // Asked once per run through a throwaway context: the canvas's own context only exists
  // after it is shown, and the answer cannot change while the program runs.
  static const bool hardware = [] {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return false;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = text ? QString::fromUtf8(text) : QString();
    context.doneCurrent();
    return !is_software_renderer(renderer);
  }();
  return hardware ? CanvasRenderer::Gl : CanvasRenderer::Cpu;
}

}  // namespace zandolo::studio
