#include "gl_canvas_view.hpp"

#include <QElapsedTimer>
#include <QPainter>
#include <QSurfaceFormat>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "pixel_image.hpp"
#include "zandolo/canvas/rasteriser.hpp"

namespace zandolo::studio {

namespace {

// Consecutive lines per chunk: big enough that a zoomed-out frame is a few hundred draws,
// small enough that a zoomed-in one skips most of a big track.
constexpr int lines_per_chunk = 4096;

// Each capsule is a quad around the segment (cut to the canvas first, so far-off ends do not
// cost float precision), shaded by the distance of the pixel centre to the segment.
constexpr const char* vertex_source = R"(#version 330 core
layout(location = 0) in vec4 segment;
layout(location = 1) in vec4 colour;
uniform vec2 camera_hi;   // the camera relative to the chunk origin, track units, in two
uniform vec2 camera_lo;   // parts: lines near the view subtract exactly at any zoom
uniform float scale;      // pixels per track unit
uniform vec2 canvas_size;
uniform float half_width;
out vec2 pixel;
flat out vec2 end_a;
flat out vec2 end_b;
flat out vec4 line_colour;
void main() {
  vec2 a = ((segment.xy - camera_hi) - camera_lo) * scale + canvas_size * 0.5;
  vec2 b = ((segment.zw - camera_hi) - camera_lo) * scale + canvas_size * 0.5;
  float r = max(half_width, 0.5) + 1.0;
  vec2 d = b - a;
  float t0 = 0.0, t1 = 1.0;
  vec2 lo = vec2(-r) - a, hi = canvas_size + vec2(r) - a;
  for (int i = 0; i < 2; ++i) {
    if (abs(d[i]) > 0.0) {
      float u = lo[i] / d[i], v = hi[i] / d[i];
      t0 = max(t0, min(u, v));
      t1 = min(t1, max(u, v));
    }
  }
  if (t1 < t0) { t0 = 0.0; t1 = 0.0; }
  vec2 ca = a + d * t0, cb = a + d * t1;
  float len = length(cb - ca);
  vec2 dir = len > 1e-6 ? (cb - ca) / len : vec2(1.0, 0.0);
  vec2 nrm = vec2(-dir.y, dir.x);
  int id = gl_VertexID;
  vec2 p = ((id & 1) == 0 ? ca - dir * r : cb + dir * r) + nrm * (((id & 2) == 0) ? -r : r);
  pixel = p;
  end_a = ca;
  end_b = cb;
  line_colour = colour;
  gl_Position = vec4(p.x / canvas_size.x * 2.0 - 1.0, 1.0 - p.y / canvas_size.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* fragment_source = R"(#version 330 core
in vec2 pixel;
flat in vec2 end_a;
flat in vec2 end_b;
flat in vec4 line_colour;
uniform float half_width;
out vec4 out_colour;
void main() {
  vec2 d = end_b - end_a;
  float len2 = dot(d, d);
  float t = len2 > 0.0 ? clamp(dot(pixel - end_a, d) / len2, 0.0, 1.0) : 0.0;
  float distance = length(pixel - (end_a + d * t));
  // A box filter one pixel wide: full cover inside, a one-pixel ramp at the edge; strokes
  // thinner than a pixel fade by their width.
  float cover = clamp(max(half_width, 0.5) + 0.5 - distance, 0.0, 1.0) * min(2.0 * half_width, 1.0);
  if (cover <= 0.0) discard;
  out_colour = vec4(line_colour.rgb, line_colour.a * cover);
}
)";

std::array<std::uint8_t, 4> bytes_of(canvas::Colour c) {
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

}  // namespace

GpuInstance instance_of(const canvas::IndexedLine& l, canvas::Point origin) {
  const auto colour = bytes_of(canvas::colour_of(l.kind));
  return {float(l.x1 - origin.x),
          float(l.y1 - origin.y),
          float(l.x2 - origin.x),
          float(l.y2 - origin.y),
          {colour[0], colour[1], colour[2], colour[3]}};
}

GpuLines pack_lines(std::span<const canvas::IndexedLine> lines) {
  GpuLines out;
  out.instances.resize(lines.size());
  std::size_t first = 0;
  while (first < lines.size()) {
    // A chunk holds one kind's lines only, so scenery chunks can all be drawn before solid ones.
    const bool scenery = lines[first].kind == canvas::LineKind::Scenery;
    std::size_t end = first;
    while (end < lines.size() && end - first < lines_per_chunk &&
           (lines[end].kind == canvas::LineKind::Scenery) == scenery)
      ++end;
    canvas::Box box{lines[first].x1, lines[first].y1, lines[first].x1, lines[first].y1};
    for (std::size_t i = first; i < end; ++i) {
      const auto& l = lines[i];
      box = {std::min({box.min_x, l.x1, l.x2}), std::min({box.min_y, l.y1, l.y2}),
             std::max({box.max_x, l.x1, l.x2}), std::max({box.max_y, l.y1, l.y2})};
    }
    const canvas::Point origin{box.min_x * 0.5 + box.max_x * 0.5,
                               box.min_y * 0.5 + box.max_y * 0.5};
    for (std::size_t i = first; i < end; ++i) out.instances[i] = instance_of(lines[i], origin);
    out.chunks.push_back({box, origin, int(first), int(end - first), scenery});
    first = end;
  }
  return out;
}

GpuLines pack_lines(const canvas::LineIndex& index) {
  GpuLines packed = pack_lines(index.grid_lines());
  for (const std::uint32_t place : index.hidden_grid_lines()) packed.instances[place].colour[3] = 0;
  return packed;
}

GlCanvasView::GlCanvasView(QWidget* parent) : QOpenGLWidget(parent) {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  setFormat(format);
}

GlCanvasView::~GlCanvasView() {
  makeCurrent();
  vao_.destroy();
  instances_.destroy();
  changed_.destroy();
  doneCurrent();
}

void GlCanvasView::set_lines(std::shared_ptr<const canvas::LineIndex> index) {
  index_ = std::move(index);
  upload_pending_ = true;
}

void GlCanvasView::set_view(const canvas::View& view) { view_ = view; }

void GlCanvasView::initializeGL() {
  initializeOpenGLFunctions();
  ready_ = context()->format().version() >= qMakePair(3, 3) &&
           program_.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex_source) &&
           program_.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment_source) &&
           program_.link() && vao_.create() && instances_.create() && changed_.create();
  if (!ready_) return;
  vao_.bind();
  instances_.bind();
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribDivisor(0, 1);
  glVertexAttribDivisor(1, 1);
  instances_.release();
  vao_.release();
  uploaded_.reset();  // a new context holds nothing yet
  upload_pending_ = true;
}

void GlCanvasView::upload() {
  upload_pending_ = false;
  QElapsedTimer timer;
  timer.start();
  // An edit keeps the grid: only the lines it hid or showed are patched in place, and the few
  // changed lines go to a buffer of their own.
  const bool patch = index_ && uploaded_ && uploaded_->same_grid(*index_) && patch_hidden();
  if (!patch) {
    GpuLines packed = index_ ? pack_lines(*index_) : GpuLines{};
    chunks_ = std::move(packed.chunks);
    instances_.bind();
    instances_.allocate(packed.instances.data(),
                        int(packed.instances.size() * sizeof(GpuInstance)));
    instances_.release();
  }
  GpuLines changed = index_ ? pack_lines(index_->changed()) : GpuLines{};
  changed_chunks_ = std::move(changed.chunks);
  changed_.bind();
  changed_.allocate(changed.instances.data(), int(changed.instances.size() * sizeof(GpuInstance)));
  changed_.release();
  uploaded_ = index_;
  if (!patch) {
    glFinish();  // the upload is only done when the driver has the data
    last_upload_ms_ = double(timer.nsecsElapsed()) / 1e6;
  }
}

bool GlCanvasView::patch_hidden() {
  const auto before = uploaded_->hidden_grid_lines();
  const auto after = index_->hidden_grid_lines();
  std::vector<std::uint32_t> toggled;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(toggled));
  // Past this many, packing the whole buffer again is quicker than patching line by line.
  if (toggled.size() > 20000) return false;
  const auto lines = index_->grid_lines();
  instances_.bind();
  for (const std::uint32_t place : toggled) {
    const auto chunk = std::upper_bound(chunks_.begin(), chunks_.end(), int(place),
                                        [](int p, const GpuChunk& c) { return p < c.first; }) -
                       1;
    GpuInstance instance = instance_of(lines[place], chunk->origin);
    if (std::binary_search(after.begin(), after.end(), place)) instance.colour[3] = 0;
    instances_.write(int(place * sizeof(GpuInstance)), &instance, int(sizeof(GpuInstance)));
  }
  instances_.release();
  return true;
}

void GlCanvasView::paintGL() {
  if (!ready_) {
    // No usable shaders here: paint the CPU picture into the GL surface instead.
    QPainter painter(this);
    if (index_) painter.drawImage(0, 0, borrowed_image(canvas::render_frame(*index_, view_)));
    return;
  }
  if (upload_pending_) upload();
  const canvas::Colour bg = canvas::background_colour;
  glClearColor(bg.r, bg.g, bg.b, bg.a);
  glClear(GL_COLOR_BUFFER_BIT);
  if ((chunks_.empty() && changed_chunks_.empty()) || view_.width <= 0 || view_.height <= 0) return;
  const qreal ratio = devicePixelRatioF();
  glViewport(0, 0, int(view_.width * ratio), int(view_.height * ratio));
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  program_.bind();
  vao_.bind();
  instances_.bind();
  const double scale = std::exp2(view_.zoom);
  // With hairlines the view's stroke is never below a pixel, so the shader's fade below comes
  // out as 1: width max(2^zoom, 1 px) at full colour, as the CPU painter draws it.
  const double half = canvas::stroke_width(view_) * 0.5;
  program_.setUniformValue("scale", float(scale));
  program_.setUniformValue("half_width", float(half));
  program_.setUniformValue("canvas_size", float(view_.width), float(view_.height));
  const canvas::Box visible = canvas::track_box(view_, canvas::whole_canvas(view_));
  const auto draw = [&](QOpenGLBuffer& buffer, const std::vector<GpuChunk>& chunks, bool scenery) {
    buffer.bind();
    for (const GpuChunk& chunk : chunks) {
      if (chunk.scenery != scenery || !canvas::boxes_meet(chunk.box, visible)) continue;
      // The camera relative to the chunk, worked out in double and split into a float and the
      // float of what that float missed.
      const double cx = view_.position.x - chunk.origin.x, cy = view_.position.y - chunk.origin.y;
      const float hx = float(cx), hy = float(cy);
      program_.setUniformValue("camera_hi", hx, hy);
      program_.setUniformValue("camera_lo", float(cx - hx), float(cy - hy));
      const auto base = static_cast<std::uintptr_t>(chunk.first) * sizeof(GpuInstance);
      glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GpuInstance),
                            reinterpret_cast<void*>(base));
      glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GpuInstance),
                            reinterpret_cast<void*>(base + offsetof(GpuInstance, colour)));
      glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, chunk.count);
    }
    buffer.release();
  };
  // Scenery under solid lines; changed lines of a kind over the rest of that kind.
  for (const bool scenery : {true, false}) {
    draw(instances_, chunks_, scenery);
    draw(changed_, changed_chunks_, scenery);
  }
  instances_.bind();
  instances_.release();
  vao_.release();
  program_.release();
}

}  // namespace zandolo::studio
