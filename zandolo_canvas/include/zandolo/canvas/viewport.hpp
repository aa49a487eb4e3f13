#pragma once

#include <optional>
#include <variant>

namespace zandolo::canvas {

/// The canvas never emits a message; the type exists so the window can map it all the same.
struct Message {
  bool operator==(const Message&) const = default;
};

/// A point in track units or in pixels, depending on where it is used.
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

/// The canvas rectangle in window coordinates.
struct Bounds {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Bounds&) const = default;
};

/// 2^zoom stays finite and far from zero inside this range; past it the picture is useless.
inline constexpr double min_zoom = -20.0;
inline constexpr double max_zoom = 20.0;

/// What the canvas shows and how the mouse is working on it. Belongs to the widget, never to
/// the document: loading a track or starting a new one leaves it alone.
struct CanvasState {
  Point position;     ///< track point shown at the centre; double so far-off tracks stay steady
  Point last_cursor;  ///< last cursor seen over the canvas, in canvas pixels
  double zoom = 0.0;  ///< 2^zoom pixels per track unit
  bool dragging = false;
  bool operator==(const CanvasState&) const = default;
};

enum class MouseButton { Left, Right, Middle, Back, Forward, Other };

struct CursorMoved {};
struct ButtonPressed {
  MouseButton button = MouseButton::Left;
};
struct ButtonReleased {
  MouseButton button = MouseButton::Left;
};
/// A wheel or touchpad scroll; only `lines.y` zooms, pixel amounts are ignored.
struct WheelScrolled {
  enum class Unit { Lines, Pixels };
  Unit unit = Unit::Lines;
  double dx = 0.0;
  double dy = 0.0;
};
struct CursorEntered {};
struct CursorLeft {};
/// Keyboard, window and touch events: they only end a drag when the cursor is away.
struct OtherEvent {};

using Event = std::variant<CursorMoved, ButtonPressed, ButtonReleased, WheelScrolled, CursorEntered,
                           CursorLeft, OtherEvent>;

enum class Action { None, Redraw };
enum class Interaction { None, Grab, Grabbing };

/// The cursor relative to the canvas when it is over it (left and top edges in, right and
/// bottom edges out).
[[nodiscard]] std::optional<Point> cursor_in(Bounds bounds, std::optional<Point> cursor);

/// Applies one input event. `cursor` is the cursor in window coordinates, absent when unknown.
Action update(CanvasState& state, const Event& event, Bounds bounds, std::optional<Point> cursor);

/// The cursor shape the canvas asks for.
[[nodiscard]] Interaction mouse_interaction(const CanvasState& state, Bounds bounds,
                                            std::optional<Point> cursor);

/// Zooms by `lines` about `anchor` (canvas pixels), keeping the track point under it in place.
void zoom_about(CanvasState& state, double lines, Point anchor, double width, double height);

/// The track point under a canvas pixel.
[[nodiscard]] Point track_point(const CanvasState& state, Point pixel, double width, double height);

}  // namespace zandolo::canvas
