#include "zandolo/tool/thumbnail_command.hpp"

#include "zandolo/tool/commands.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <string>
#include <thread>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/png.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/tool/shown.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/write_file.hpp"

namespace zandolo::tool {

namespace canvas = zandolo::canvas;
namespace track_io = zandolo::track_io;

namespace {

constexpr int max_side = 16384;

std::optional<int> side(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > max_side) return std::nullopt;
  return value;
}

struct Size {
  int width = 0;
  int height = 0;
};

/// `longer` pixels on the longer side of the track's box, the other side in proportion. The box
/// grows by one track unit, as the fitted view's does, so a lone short line still gets a picture
/// a few pixels across. The shorter side keeps at least a quarter of the longer: a track forty
/// times taller than wide would otherwise be a picture one pixel wide that no file manager can
/// show. A track without lines, or one too vast to measure, gets a square.
Size picture_size(const canvas::LineIndex& index, int longer) {
  const auto extent = index.extent();
  if (!extent) return {longer, longer};
  const double w = extent->max_x - extent->min_x + 1.0, h = extent->max_y - extent->min_y + 1.0;
  const double shorter_share = std::min(w, h) / std::max(w, h);
  if (!std::isfinite(shorter_share)) return {longer, longer};
  const int shorter =
      std::clamp(int(std::lround(longer * std::max(shorter_share, 0.25))), 1, longer);
  return w >= h ? Size{longer, shorter} : Size{shorter, longer};
}

}  // namespace

std::expected<std::vector<std::byte>, std::string> thumbnail_png(const format_core::Track& track,
                                                                 int size, int threads) {
  // A thumbnail always shows the whole track: every band looks at every line anyway, so the
  // grid would only cost its building.
  const canvas::LineIndex index =
      canvas::LineIndex::without_grid(canvas::LineIndex::lines_of(track));
  const Size picture = picture_size(index, size);
  canvas::View view{{}, 0.0, double(picture.width), double(picture.height)};
  const canvas::Camera camera = canvas::fit(index, view.width, view.height);
  view.position = camera.position;
  view.zoom = camera.zoom;
  view.hairlines = true;  // at a thumbnail's scale nearly every stroke is thinner than a pixel
  return canvas::encode_png(canvas::render_frame(index, view, threads));
}

int run_thumbnail(std::span<const std::string_view> all) {
  const Words given = split_at_double_dash(all);
  const std::span<const std::string_view> args = given.words;
  const auto size = args.size() == 3 ? side(args[2]) : std::nullopt;
  if (!size || args[0].empty() || args[1].empty()) return usage_error("thumbnail");
  const std::string out(args[1]);
  const auto loaded = track_io::load_track_file(std::string(args[0]));
  if (!loaded) {
    std::cerr << bounded_line(track_io::load_failure_line(loaded.error())) << '\n';
    return exit_failed;
  }
  const auto png =
      thumbnail_png(loaded->track, *size, int(std::max(1u, std::thread::hardware_concurrency())));
  if (!png) {
    std::cerr << "zandolo-track: cannot write " << printable(out, line_shown_most) << ": "
              << png.error() << '\n';
    return exit_failed;
  }
  // Written beside OUT and renamed over it: a file manager never reads half a picture.
  if (const auto wrote = track_io::write_file_atomically(out, *png); !wrote) {
    std::cerr << "zandolo-track: cannot write " << printable(out, line_shown_most) << ": "
              << track_io::description(wrote.error()) << '\n';
    return exit_failed;
  }
  return exit_ok;
}

}  // namespace zandolo::tool
