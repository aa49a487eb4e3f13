#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>
#include <cstdint>
#include <memory>
#include <span>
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
  bool scenery = false;  ///< a chunk holds lines of one side of the paint order only
};

struct GpuLines {
  std::vector<GpuInstance> instances;
  std::vector<GpuChunk> chunks;
};

/// One line relative to its chunk's origin, in its colour.
[[nodiscard]] GpuInstance instance_of(const canvas::IndexedLine& line, canvas::Point origin);

/// Buffer contents: consecutive lines in chunks, each relative to its centre, so floats stay
/// exact however far the track lies from the origin; scenery and solid lines never share one.
[[nodiscard]] GpuLines pack_lines(std::span<const canvas::IndexedLine> lines);
/// The index's grid lines so, those it does not draw made transparent.
[[nodiscard]] GpuLines pack_lines(const canvas::LineIndex& index);

/// The canvas on the GPU: the lines go up once per grid, in chunks of consecutive lines with
/// coordinates relative to each chunk's centre (floats stay exact near any origin); an edit
/// patches the lines it hid in place and sends the few lines it changed to a small buffer of
/// their own. A frame sets the camera per chunk and draws the chunks that meet the view as
/// instanced capsules: scenery lines first, then solid ones, changed lines over their kind.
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
  bool patch_hidden();

  std::shared_ptr<const canvas::LineIndex> index_;
  std::shared_ptr<const canvas::LineIndex> uploaded_;  // what the buffers hold
  bool upload_pending_ = false;
  canvas::View view_;
  bool ready_ = false;
  double last_upload_ms_ = -1.0;
  std::vector<GpuChunk> chunks_;
  QOpenGLShaderProgram program_;
  QOpenGLBuffer instances_{QOpenGLBuffer::VertexBuffer};  // the grid's lines
  QOpenGLBuffer changed_{QOpenGLBuffer::VertexBuffer};    // lines changed since the grid
  std::vector<GpuChunk> changed_chunks_;
  QOpenGLVertexArrayObject vao_;
};

}  // namespace zandolo::studio
