/*
 * Turns mouse and key events on the canvas into edits of an EditTarget, and paints their feedback
 * on a layer above it. Events arrive through an event filter: a press picks one kind of drag,
 * moves update it, and a release or cancel_drag ends it, with drag_ as the state that painting,
 * cursor and later events read. Line, pencil, move and rider drags touch the target's track only
 * on release; erasing edits it along the way, inside one begin_gesture and end_gesture pair. The
 * highlighted selection is a cached copy, so document_changed must run after the track or the
 * selection changes.
 */
#include "tool_controller.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "canvas_widget.hpp"
#include "pixel_image.hpp"
#include "zandolo/canvas/draw_list.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

// Past this many selected lines the selection is shown by its bounds: a highlight per line
// would cost a frame as much as the track.
constexpr std::size_t highlighted_at_most = 20000;
// A rider's start marker: a ring this wide, picked up within it.
constexpr double rider_marker_pixels = 7.0;

const QColor highlight_colour(255, 150, 0, 150);
const QColor band_colour(40, 110, 220);
const QColor snap_colour(20, 20, 20);
const QColor rider_colour(200, 30, 160);

/// The layer over the canvas; it only paints, every mouse event passes through it.
class ToolLayer : public QWidget {
 public:
  ToolLayer(QWidget* parent, const ToolController* tools) : QWidget(parent), tools_(tools) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    tools_->paint(painter);
  }

 private:
  const ToolController* tools_;
};

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

QColor line_colour(canvas::LineKind kind) { return to_qcolor(canvas::colour_of(kind)); }

QCursor pencil_cursor() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(250, 210, 80));
  // The tip at the top-left corner, where the stroke starts.
  const QPointF body[] = {{2, 2}, {7, 4}, {21, 18}, {18, 21}, {4, 7}};
  p.drawPolygon(body, 5);
  return QCursor(pixmap, 2, 2);
}

}  // namespace

// Both pointers are borrowed, so the target must outlive the controller; the canvas is also its
// QObject parent. The layer covers the canvas exactly, which lets pointer positions be painted
// without mapping them.
ToolController::ToolController(CanvasWidget* canvas, EditTarget* target)
    : QObject(canvas), canvas_(canvas), target_(target) {
  layer_ = new ToolLayer(canvas, this);
  layer_->setGeometry(canvas->rect());
  layer_->show();
  layer_->raise();
  canvas->installEventFilter(this);
  connect(canvas, &CanvasWidget::view_changed, this, [this] { repaint_layer(); });
  update_cursor();
}

ToolController::~ToolController() { canvas_->removeEventFilter(this); }

QWidget* ToolController::overlay() const { return layer_; }

// The drag is cancelled while tool_ still names the tool that began it. Choosing the current tool
// again returns early and leaves a drag running.
void ToolController::set_tool(tools::Tool tool) {
  if (tool_ == tool) return;
  cancel_drag();
  tool_ = tool;
  hover_snap_.reset();
  update_cursor();
  repaint_layer();
}

// Also changes a line or stroke under way, because the kind is read when painting and on release,
// not at the press.
void ToolController::set_line_kind(canvas::LineKind kind) {
  kind_ = kind;
  repaint_layer();
}

// A rider drag ends with its marker; otherwise the release would move a start that is no longer
// drawn.
void ToolController::set_show_riders(bool on) {
  if (!on && drag_ == Drag::Rider) cancel_drag();
  show_riders_ = on;
  repaint_layer();
}

// Steps are in screen pixels, so a nudge looks the same at every zoom. It is refused during a move
// drag, whose offset is still to be applied to the same selection on release.
void ToolController::nudge(int dx, int dy) {
  if (target_->selected_count() == 0 || drag_ == Drag::Move) return;
  const double unit = units_per_pixel();
  target_->move_selection({dx * unit, dy * unit});
}

void ToolController::document_changed() {
  highlighted_ = target_->selected_lines(highlighted_at_most);
  selected_box_.reset();
  // An empty list while lines are selected is read as too many to highlight one by one, so their
  // bounds stand in for them.
  if (highlighted_.empty() && target_->selected_count() > 0)
    selected_box_ = target_->selection_bounds();
  if (drag_ == Drag::Move && target_->selected_count() == 0) cancel_drag();
  repaint_layer();
}

std::optional<canvas::Point> ToolController::cursor_track_point() const {
  if (!cursor_) return std::nullopt;
  return track_of(*cursor_);
}

canvas::Point ToolController::track_of(QPointF pixel) const {
  return canvas::track_point(canvas_->state(), {pixel.x(), pixel.y()}, canvas_->width(),
                             canvas_->height());
}

QPointF ToolController::pixel_of(canvas::Point track) const {
  const canvas::Point p =
      tools::pixel_of(canvas_->state(), track, canvas_->width(), canvas_->height());
  return {p.x, p.y};
}

double ToolController::units_per_pixel() const {
  return tools::track_units_per_pixel(canvas_->state().zoom);
}

// Where a line's end falls for this pointer position; `snapped` is written on each path. Shift
// wins over snapping and measures its angle from line_start_, so that must already be set when
// `shift` is true.
canvas::Point ToolController::line_end_at(QPointF pixel, bool shift, bool* snapped) const {
  *snapped = false;
  const canvas::Point at = track_of(pixel);
  if (shift) return tools::keep_angle(line_start_, at);
  if (!snap_) return at;
  // The snap distance is fixed on screen and converted to track units here, so it covers more of
  // the track when zoomed out.
  if (const auto end = target_->line_end_near(at, tools::snap_pixels * units_per_pixel())) {
    *snapped = true;
    return *end;
  }
  return at;
}

// The nearest shown marker within 7 + 2 = 9 pixels, or nothing. Riders without a start keep their
// index but are skipped. The <= gives a tie to the later rider, which is also the one painted on
// top.
std::optional<std::size_t> ToolController::rider_at(QPointF pixel) const {
  if (!show_riders_) return std::nullopt;
  const auto starts = target_->rider_starts();
  std::optional<std::size_t> best;
  double best_distance = rider_marker_pixels + 2.0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (!starts[i]) continue;
    const double d = distance(pixel_of(*starts[i]), pixel);
    if (d <= best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// Returning true keeps the event from the canvas; false lets the canvas handle it as well.
bool ToolController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != canvas_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it has to start a drag too or every
    // other quick click would be lost.
    case QEvent::MouseButtonDblClick:
      return mouse_press(event);
    case QEvent::MouseMove:
      return mouse_move(event);
    case QEvent::MouseButtonRelease:
      return mouse_release(event);
    case QEvent::KeyPress:
      return key_press(event);
    case QEvent::KeyRelease:
      return key_release(event);
    case QEvent::Leave:
      cursor_.reset();
      hover_snap_.reset();
      repaint_layer();
      return false;
    case QEvent::FocusOut:
      // The release of Space goes to whichever widget has the focus by then, so without this the
      // canvas could stay in panning mode.
      space_held_ = false;
      update_cursor();
      return false;
    case QEvent::Resize:
      layer_->setGeometry(canvas_->rect());
      return false;
    default:
      return false;
  }
}

// Starts a drag and takes the event, or returns false for presses no tool wants. A left press with
// the Hand tool is among those, which leaves that pan to the canvas itself.
bool ToolController::mouse_press(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF pixel = mouse->position();
  cursor_ = pixel;
  if (drag_ != Drag::None) return true;  // one drag at a time; other buttons wait
  const bool pan = mouse->button() == Qt::MiddleButton ||
                   (mouse->button() == Qt::LeftButton && space_held_ && tool_ != tools::Tool::Hand);
  if (!pan && (mouse->button() != Qt::LeftButton || tool_ == tools::Tool::Hand)) return false;
  drag_button_ = mouse->button();
  // press_pixel_ stays put for the whole drag and gives total offsets; last_pixel_ follows the
  // pointer and gives the step since the previous move.
  press_pixel_ = last_pixel_ = pixel;
  moved_ = false;
  const bool shift = mouse->modifiers() & Qt::ShiftModifier;
  if (pan) {
    drag_ = Drag::Pan;
  } else {
    switch (tool_) {
      case tools::Tool::Hand:
        break;
      case tools::Tool::Select:
        press_select(pixel, shift);
        break;
      case tools::Tool::Line:
        drag_ = Drag::Line;
        // Shift is passed as false even when held: the angle is measured from line_start_, which
        // this call is only now finding.
        line_start_ = line_end_at(pixel, false, &start_snapped_);
        line_end_ = line_start_;
        end_snapped_ = false;
        break;
      case tools::Tool::Pencil:
        drag_ = Drag::Pencil;
        // The stroke holds a point from the press on, so front() and back() are valid for as long
        // as the pencil drag lasts.
        stroke_ = {track_of(pixel)};
        break;
      case tools::Tool::Eraser:
        drag_ = Drag::Erase;
        // Opened before the first erase so that the press, the sweep and the release all fall in
        // one gesture; mouse_release or cancel_drag closes it.
        target_->begin_gesture();
        erase_along(pixel, pixel);
        break;
    }
  }
  hover_snap_.reset();
  update_cursor();
  repaint_layer();
  return true;
}

bool ToolController::mouse_move(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF pixel = mouse->position();
  cursor_ = pixel;
  const bool shift = mouse->modifiers() & Qt::ShiftModifier;
  // Stays true once set, so a line dragged out and back near its start is still not taken for a
  // click.
  if (distance(pixel, press_pixel_) >= 1.0) moved_ = true;
  switch (drag_) {
    case Drag::None:
      hover_snap_.reset();
      if (tool_ == tools::Tool::Line && snap_) {
        bool snapped = false;
        const canvas::Point end = line_end_at(pixel, false, &snapped);
        if (snapped) hover_snap_ = end;
      }
      if (tool_ == tools::Tool::Select || tool_ == tools::Tool::Eraser ||
          tool_ == tools::Tool::Line || hover_snap_)
        repaint_layer();
      if (tool_ == tools::Tool::Select) update_cursor();
      return false;
    case Drag::Pan: {
      const double unit = units_per_pixel();
      const canvas::CanvasState& state = canvas_->state();
      // The camera goes against the pointer so the track follows the hand: from pixel 100 to 110
      // at 0.5 units per pixel, x changes by (100 - 110) * 0.5 = -5.
      canvas_->set_camera({state.position.x + (last_pixel_.x() - pixel.x()) * unit,
                           state.position.y + (last_pixel_.y() - pixel.y()) * unit},
                          state.zoom);
      break;
    }
    case Drag::Line:
      line_end_ = line_end_at(pixel, shift, &end_snapped_);
      break;
    case Drag::Pencil:
      // Points are thinned by distance on screen, so a stroke drawn zoomed in keeps finer detail
      // in track units.
      if (distance(pixel, pixel_of(stroke_.back())) >= tools::pencil_step_pixels)
        stroke_.push_back(track_of(pixel));
      break;
    case Drag::Erase:
      erase_along(last_pixel_, pixel);
      break;
    case Drag::Band:
    case Drag::Move:
    case Drag::Rider:
      // Nothing to work out yet: paint derives the preview from press_pixel_ and cursor_, and
      // release_select computes the edit.
      break;
  }
  last_pixel_ = pixel;
  repaint_layer();
  // The canvas still hears the move: it keeps the cursor's track position in the status bar.
  // It pans only after a left press it was given, which no tool but Hand lets through.
  return false;
}

bool ToolController::mouse_release(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  // During a drag the release of another button is swallowed. With no drag it goes on to the
  // canvas, which may have a pan of its own to end.
  if (drag_ == Drag::None || mouse->button() != drag_button_) return drag_ != Drag::None;
  const QPointF pixel = mouse->position();
  const bool shift = mouse->modifiers() & Qt::ShiftModifier;
  const Drag drag = drag_;
  drag_ = Drag::None;
  drag_button_ = Qt::NoButton;
  switch (drag) {
    case Drag::None:
    case Drag::Pan:
      break;
    case Drag::Line: {
      line_end_ = line_end_at(pixel, shift, &end_snapped_);
      // A click without movement draws nothing; neither does a line that snapped to a point.
      if (moved_ && line_end_ != line_start_) target_->add_line(line_start_, line_end_, kind_);
      break;
    }
    case Drag::Pencil: {
      const canvas::Point last = track_of(pixel);
      // Adds the tail that the step distance in mouse_move held back. A plain click leaves a
      // single point, which is no stroke and is dropped below.
      if (distance(pixel, pixel_of(stroke_.back())) >= 1.0) stroke_.push_back(last);
      if (stroke_.size() >= 2) target_->add_stroke(stroke_, kind_);
      stroke_.clear();
      break;
    }
    case Drag::Erase:
      // The last stretch has to be erased before the gesture closes, or it would fall outside it.
      erase_along(last_pixel_, pixel);
      target_->end_gesture();
      break;
    case Drag::Band:
    case Drag::Move:
    case Drag::Rider:
      drag_ = drag;  // release_select reads what was under way
      release_select(pixel, shift);
      drag_ = Drag::None;
      break;
  }
  pressed_line_.reset();
  update_cursor();
  repaint_layer();
  return true;
}

// Decides what a Select press takes hold of: a rider marker first, unless Shift is down, then a
// line, and otherwise the start of a band.
void ToolController::press_select(QPointF pixel, bool shift) {
  if (const auto rider = rider_at(pixel); rider && !shift) {
    drag_ = Drag::Rider;
    dragged_rider_ = *rider;
    // rider_at returns only riders that have a start, so the value is there to read. It is kept so
    // that the release can add the drag's offset to it.
    rider_start_ = *target_->rider_starts()[*rider];
    return;
  }
  pressed_line_ = target_->line_near(track_of(pixel), tools::pick_pixels * units_per_pixel());
  if (!pressed_line_) {
    drag_ = Drag::Band;
    return;
  }
  if (shift) {
    drag_ = Drag::Band;  // Shift+click toggles on release; a Shift drag adds a band
    return;
  }
  // An unselected line becomes the selection at once, so the drag moves it. A line already
  // selected leaves the selection alone, so the whole group can be dragged; release_select narrows
  // it to that line if it was only a click.
  if (!target_->is_selected(*pressed_line_)) {
    const LineId line = *pressed_line_;
    target_->select({&line, 1}, SelectMode::Replace);
  }
  drag_ = Drag::Move;
}

// Commits a rider, move or band drag. Travel shorter than click_pixels counts as a click, so an
// unsteady hand moves nothing. `shift` is the key's state at release, not at the press.
void ToolController::release_select(QPointF pixel, bool shift) {
  const bool dragged = distance(pixel, press_pixel_) >= tools::click_pixels;
  const canvas::Point from = track_of(press_pixel_), to = track_of(pixel);
  const canvas::Point by{to.x - from.x, to.y - from.y};
  switch (drag_) {
    case Drag::Rider:
      if (dragged)
        target_->move_rider_start(dragged_rider_, {rider_start_.x + by.x, rider_start_.y + by.y});
      return;
    case Drag::Move:
      if (dragged) {
        target_->move_selection(by);
      } else if (pressed_line_) {
        const LineId line = *pressed_line_;  // a click on one of several picks it alone
        target_->select({&line, 1}, SelectMode::Replace);
      }
      return;
    case Drag::Band: {
      if (!dragged) {
        if (pressed_line_ && shift) {
          const LineId line = *pressed_line_;
          target_->select({&line, 1}, SelectMode::Toggle);
        } else if (!shift) {
          target_->select({}, SelectMode::Replace);
        }
        return;
      }
      const std::vector<LineId> ids = target_->lines_meeting(tools::box_between(from, to));
      target_->select(ids, shift ? SelectMode::Add : SelectMode::Replace);
      return;
    }
    default:
      return;
  }
}

void ToolController::erase_along(QPointF from, QPointF to) {
  // Circles no further apart than half the radius, so a quick swipe leaves no gap.
  const double radius = eraser_radius_ * units_per_pixel();
  const double length = distance(from, to);
  // With a radius of 10 the spacing limit is 5 pixels, so a move of 23 gives ceil(4.6) = 5 steps
  // and six circles. A click has length 0 and still gets one step, which keeps the division below
  // valid. The floor of 1.0 stops a tiny radius from asking for endless steps.
  const int steps = std::max(1, int(std::ceil(length / std::max(1.0, eraser_radius_ * 0.5))));
  std::vector<LineId> gone;
  for (int i = 0; i <= steps; ++i) {
    const double t = double(i) / steps;
    const QPointF p = from + (to - from) * t;
    const std::vector<LineId> hit = target_->lines_touching(track_of(p), radius);
    gone.insert(gone.end(), hit.begin(), hit.end());
  }
  if (gone.empty()) return;
  // Neighbouring circles overlap and report the same line repeatedly. Sorting comes first because
  // unique only drops duplicates that are adjacent.
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  target_->erase(gone);
}

// Drops a drag without committing it. The button may still be down: its release then finds no drag
// and passes through to the canvas.
void ToolController::cancel_drag() {
  if (drag_ == Drag::Erase) target_->end_gesture();  // what was erased stays, as one step
  drag_ = Drag::None;
  drag_button_ = Qt::NoButton;
  stroke_.clear();
  pressed_line_.reset();
  update_cursor();
  repaint_layer();
}

bool ToolController::key_press(QEvent* event) {
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Space:
      if (!key->isAutoRepeat()) {
        space_held_ = true;
        update_cursor();
      }
      return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
      eraser_radius_ =
          tools::eraser_radius_after(eraser_radius_, key->key() == Qt::Key_BracketRight ? 1 : -1);
      repaint_layer();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // With nothing selected the arrow keys are left to the canvas.
      if (target_->selected_count() == 0) return false;
      nudge(key->key() == Qt::Key_Left    ? -1
            : key->key() == Qt::Key_Right ? 1
                                          : 0,
            key->key() == Qt::Key_Up     ? -1
            : key->key() == Qt::Key_Down ? 1
                                         : 0);
      return true;
    case Qt::Key_Escape:
      // An erase is not cancelled by Escape, since its edits are already made; the key is then
      // reported just as when no drag is under way.
      if (drag_ != Drag::None && drag_ != Drag::Erase) {
        cancel_drag();
      } else {
        emit escape_pressed();
      }
      return true;
    default:
      return false;
  }
}

bool ToolController::key_release(QEvent* event) {
  auto* key = static_cast<QKeyEvent*>(event);
  // A held key can repeat as release and press pairs; acting on those would make the panning mode
  // flicker.
  if (key->key() != Qt::Key_Space || key->isAutoRepeat()) return false;
  space_held_ = false;
  update_cursor();
  return true;
}

// A pan under way comes first, then Space held ready to pan, then the tool's own cursor. Call it
// after changing drag_, tool_ or space_held_, since nothing else derives the cursor from them.
void ToolController::update_cursor() {
  if (drag_ == Drag::Pan) {
    canvas_->set_tool_cursor(QCursor(Qt::ClosedHandCursor));
    return;
  }
  if (space_held_ && tool_ != tools::Tool::Hand) {
    canvas_->set_tool_cursor(QCursor(Qt::OpenHandCursor));
    return;
  }
  switch (tool_) {
    case tools::Tool::Hand:
      canvas_->set_tool_cursor(std::nullopt);  // the canvas's own open and closed hand
      return;
    case tools::Tool::Select: {
      Qt::CursorShape shape = Qt::ArrowCursor;
      if (drag_ == Drag::Move || drag_ == Drag::Rider) {
        shape = Qt::SizeAllCursor;
      } else if (drag_ == Drag::None && cursor_) {
        // The same pick distance as in press_select, so the cursor shows beforehand that a press
        // here would move something.
        const auto line =
            target_->line_near(track_of(*cursor_), tools::pick_pixels * units_per_pixel());
        if ((line && target_->is_selected(*line)) || rider_at(*cursor_)) shape = Qt::SizeAllCursor;
      }
      canvas_->set_tool_cursor(QCursor(shape));
      return;
    }
    case tools::Tool::Line:
    case tools::Tool::Eraser:
      canvas_->set_tool_cursor(QCursor(Qt::CrossCursor));
      return;
    case tools::Tool::Pencil:
      canvas_->set_tool_cursor(pencil_cursor());
      return;
  }
}

void ToolController::repaint_layer() { layer_->update(); }

// Paints in canvas pixels, from the selection up to the eraser ring, so later parts lie over
// earlier ones. It reads the live view each time, which is why a view change only needs a repaint.
void ToolController::paint(QPainter& painter) const {
  const double scale = std::exp2(canvas_->state().zoom);
  // Lines grow with the zoom but never get thinner than a pixel: zoom 2 gives 4 pixels, zoom -2
  // gives 0.25, raised to 1.
  const double stroke = std::max(scale, 1.0);
  const auto pen = [&](QColor colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  };
  const QRectF canvas_rect = layer_->rect();

  // The selection, moved along while it is dragged.
  QPointF shift(0, 0);
  if (drag_ == Drag::Move && cursor_) {
    const canvas::Point from = track_of(press_pixel_), to = track_of(*cursor_);
    // Scale is pixels per track unit, so at zoom 1 a drag of 5 units shifts the preview by 10
    // pixels.
    shift = QPointF((to.x - from.x) * scale, (to.y - from.y) * scale);
  }
  for (const ToolLine& line : highlighted_) {
    const QPointF a = pixel_of(line.a) + shift, b = pixel_of(line.b) + shift;
    // Skips lines out of sight. The extra pixel around each line matters: a level or upright one
    // has a rectangle of no height or width, which QRectF never counts as intersecting.
    if (!canvas_rect.adjusted(-stroke, -stroke, stroke, stroke)
             .intersects(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1)))
      continue;
    // Six pixels wider than the line leaves a halo of three on each side once the line is drawn
    // again on top in its own colour.
    painter.setPen(pen(highlight_colour, stroke + 6.0));
    painter.drawLine(a, b);
    painter.setPen(pen(line_colour(line.kind), stroke));
    painter.drawLine(a, b);
  }

  if (selected_box_) {
    const QPointF a = pixel_of({selected_box_->min_x, selected_box_->min_y}) + shift;
    const QPointF b = pixel_of({selected_box_->max_x, selected_box_->max_y}) + shift;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(highlight_colour, 2.0, Qt::DashLine));
    painter.drawRect(QRectF(a, b).normalized().adjusted(-3, -3, 3, 3));
  }

  // Rider starts, numbered from 1 as the inspector lists them.
  if (show_riders_) {
    const auto starts = target_->rider_starts();
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (!starts[i]) continue;
      QPointF at = pixel_of(*starts[i]);
      // Only the preview moves; the target keeps the old start until the release.
      if (drag_ == Drag::Rider && dragged_rider_ == i && cursor_) at += *cursor_ - press_pixel_;
      painter.setPen(pen(rider_colour, 2.0));
      painter.setBrush(QColor(255, 255, 255, 200));
      painter.drawEllipse(at, rider_marker_pixels, rider_marker_pixels);
      painter.setBrush(Qt::NoBrush);
      painter.drawText(at + QPointF(rider_marker_pixels + 2, -rider_marker_pixels),
                       QString::number(i + 1));
    }
  }

  const auto snap_ring = [&](canvas::Point at) {
    painter.setPen(pen(snap_colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(pixel_of(at), tools::snap_pixels, tools::snap_pixels);
  };
  switch (drag_) {
    case Drag::Line:
      painter.setPen(pen(line_colour(kind_), stroke));
      painter.drawLine(pixel_of(line_start_), pixel_of(line_end_));
      if (start_snapped_) snap_ring(line_start_);
      if (end_snapped_) snap_ring(line_end_);
      break;
    case Drag::Pencil: {
      QPainterPath path(pixel_of(stroke_.front()));
      for (std::size_t i = 1; i < stroke_.size(); ++i) path.lineTo(pixel_of(stroke_[i]));
      // Joins the last stored point to the pointer, as points are only stored a step apart.
      if (cursor_) path.lineTo(*cursor_);
      painter.setPen(pen(line_colour(kind_), stroke));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
      break;
    }
    case Drag::Band:
      // The same threshold as in release_select, so a band appears only when letting go would
      // select by box.
      if (cursor_ && distance(*cursor_, press_pixel_) >= tools::click_pixels) {
        QColor fill = band_colour;
        fill.setAlpha(40);
        painter.setBrush(fill);
        painter.setPen(QPen(band_colour, 1.0, Qt::DashLine));
        painter.drawRect(QRectF(press_pixel_, *cursor_).normalized());
      }
      break;
    default:
      break;
  }
  // A line drag draws rings at its own ends, so the hover ring is for the time before a press.
  if (hover_snap_ && drag_ == Drag::None) snap_ring(*hover_snap_);
  if (tool_ == tools::Tool::Eraser && cursor_ && !(space_held_ || drag_ == Drag::Pan)) {
    painter.setBrush(QColor(0, 0, 0, drag_ == Drag::Erase ? 30 : 12));
    painter.setPen(QPen(QColor(60, 60, 60), 1.0));
    // The ring keeps its size on screen; erase_along converts the same radius to track units, so
    // it erases what the ring covers at the current zoom.
    painter.drawEllipse(*cursor_, eraser_radius_, eraser_radius_);
  }
}

}  // namespace zandolo::studio
