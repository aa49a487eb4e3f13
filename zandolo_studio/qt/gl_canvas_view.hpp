#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"

namespace zandolo::studio {

/// One line as the GPU gets it: ends relative to its chunk's origin, in track units.
struct GpuInstance {
  float ax, ay, bx, by;
  std::uint8_t colour[4];
};

/// A run of consecutive lines, culled as one.
struct GpuChunk {
  canvas::Box box;
  canvas::Point origin;
  int first = 0;
  int count = 0;
};

struct GpuLines {
  std::vector<GpuInstance> instances;
  std::vector<GpuChunk> chunks;
};

/// The buffer contents for a track: consecutive lines in chunks, each relative to its centre, so
/// floats stay exact however far the track lies from the origin.
[[nodiscard]] GpuLines pack_lines(const canvas::LineIndex& index);

/// The canvas on the GPU: the lines go up once per track, in chunks of consecutive lines with
/// coordinates relative to each chunk's centre (floats stay exact near any origin); a frame sets
/// the camera per chunk and draws the chunks that meet the view as instanced capsules, in order.
class GlCanvasView : public QOpenGLWidget, protected QOpenGLExtraFunctions {
  Q_OBJECT

 public:
  explicit GlCanvasView(QWidget* parent = nullptr);
  ~GlCanvasView() override;

  /// Uploaded at the next frame.
  void set_lines(std::shared_ptr<const canvas::LineIndex> index);
  void set_view(const canvas::View& view);

  /// How long the last upload took, in milliseconds; negative before the first.
  [[nodiscard]] double last_upload_ms() const { return last_upload_ms_; }
  /// False when the context could not run the shaders; frames are then painted with QPainter.
  [[nodiscard]] bool using_gpu() const { return ready_; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void upload();

  std::shared_ptr<const canvas::LineIndex> index_;
  bool upload_pending_ = false;
  canvas::View view_;
  bool ready_ = false;
  double last_upload_ms_ = -1.0;
  std::vector<GpuChunk> chunks_;
  QOpenGLShaderProgram program_;
  QOpenGLBuffer instances_{QOpenGLBuffer::VertexBuffer};
  QOpenGLVertexArrayObject vao_;
};

}  // namespace zandolo::studio
