#pragma once

#include <cstddef>
#include <optional>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"

/// How the canvas gets a frame on screen without holding up the window: at once on the UI
/// thread when the frame is small, by moving the last picture for a pan, or on the workers
/// while the last picture, moved and scaled, stands in.
namespace zandolo::studio::frame_policy {

/// A frame shading fewer pixels than this (its mapping counted in) paints on the UI thread in a
/// few milliseconds; anything more goes to the workers while the last picture stands in. The
/// work is what counts: ten thousand lines at one point, each a disc over the canvas, are slow
/// where a hundred thousand short hairlines are quick.
inline constexpr double pixels_painted_at_once = 3.0e6;
/// Past this many lines near the view a frame is weighed by their count, not line by line.
inline constexpr std::size_t lines_weighed_at_once = 20000;
/// Below this much work a frame painted here keeps to one thread: bands pay for starting
/// threads only when there is work enough to share out.
inline constexpr double pixels_worth_bands = 1.0e6;
/// Tracks up to this many lines get their grid at once; bigger ones build it on a worker.
inline constexpr std::size_t lines_indexed_at_once = 50000;

/// Whether a track of `lines` lines gets its grid at once, on the UI thread.
[[nodiscard]] constexpr bool index_at_once(std::size_t lines) {
  return lines <= lines_indexed_at_once;
}

/// How a frame comes to the screen.
enum class FrameStep {
  Show,           ///< the last picture is of this very view: shown as it is
  Scroll,         ///< a pan: the last picture's pixels move and only what came into view is painted
  PaintHere,      ///< small enough to paint whole at once, on the UI thread
  PaintOnWorker,  ///< painted off the UI thread; the last picture stands in meanwhile
};

struct FramePlan {
  FrameStep step = FrameStep::PaintOnWorker;
  int threads = 1;  ///< for painting here: how many threads share the bands
  bool operator==(const FramePlan&) const = default;
};

/// The plan for a frame of `view`. `shown` is the view of the last picture when that picture
/// holds these very lines; `worker_busy` while a frame is painted off the UI thread (the last
/// picture is not scrolled then); `threads` are the threads the machine runs at once.
[[nodiscard]] FramePlan plan_frame(const canvas::LineIndex& index, const canvas::View& view,
                                   const std::optional<canvas::View>& shown, bool worker_busy,
                                   int threads);

/// The plan when the last picture cannot serve: the whole frame painted here or on the workers.
[[nodiscard]] FramePlan plan_whole_frame(const canvas::LineIndex& index, const canvas::View& view,
                                         int threads);

/// Where the last picture goes while it stands in for a frame of `view`: its centre moves to
/// `centre` and it is scaled by `scale` about it, smoothly when it shrinks. Blown up past
/// `most_stand_in_scale` its pixels are blocks that show no line (a Fit onto a speck of a
/// track): `shown` is false and the canvas stays blank until the frame comes.
struct StandIn {
  canvas::Point centre;
  double scale = 1.0;
  bool smooth = false;
  bool shown = true;
  bool operator==(const StandIn&) const = default;
};
inline constexpr double most_stand_in_scale = 8.0;

/// The stand-in for a frame of `view` made from a picture of `picture`: its lines land where
/// `view` shows them.
[[nodiscard]] StandIn stand_in(const canvas::View& picture, const canvas::View& view);

}  // namespace zandolo::studio::frame_policy
