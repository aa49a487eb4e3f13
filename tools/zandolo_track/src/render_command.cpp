/*
 * Renders one track file to a PNG. Parsing gives either a full set of options or nothing, and
 * nothing ends in the usage error. The loaded track is indexed, and the index goes to the
 * rasteriser with a view that comes from the options or is fitted to the track; the resulting
 * pixels are then encoded and written. Writing OUT is the last step, so a failed load or encoding
 * returns before that. Timings and the note about an empty picture go to stderr and leave the exit
 * code alone.
 */
#include "zandolo/tool/render_command.hpp"

#include "zandolo/tool/commands.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Bounds each side, so the largest picture is 16384 by 16384, or 268,435,456 pixels.
constexpr int max_side = 16384;

struct Options {
  std::string_view file;
  std::string_view out;
  int width = 1024;
  int height = 768;
  canvas::Point center;
  double zoom = 0.0;
  bool fit = false;
  bool hairlines = false;
  int repeat = 0;
};

// Reads the whole text as one number or gives nothing. from_chars stops at the first character it
// cannot use, so the end check is what refuses `12px`; empty text and values out of range come
// back as errors.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// from_chars reads `inf` and `nan` as valid doubles, so they are turned away here before they
// reach the camera.
std::optional<double> finite_number(std::string_view text) {
  const auto value = number<double>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// "A<sep>B" split at the first separator.
std::optional<std::pair<std::string_view, std::string_view>> pair_of(std::string_view text,
                                                                     char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// Walks the words once, with `++i` consuming an option's value. A second -o is refused, while for
// --size, --center, --zoom and --repeat the last one given holds.
std::optional<Options> parse(std::span<const std::string_view> all) {
  Options options;
  bool have_file = false, have_out = false, have_center = false, have_zoom = false;
  const Words given = split_at_double_dash(all);
  const std::span<const std::string_view> args = given.words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A value must lie before `--`: in `-o -- a.png` the -o has none and falls through to the
    // refusal at the end of the chain.
    const bool has_value = i + 1 < given.options_end;
    if (i >= given.options_end) {
      if (have_file) return std::nullopt;  // after --, a second file is still one too many
      options.file = arg;
      have_file = true;
    } else if (arg == "-o" && has_value && !have_out) {
      options.out = args[++i];
      have_out = !options.out.empty();
      if (!have_out) return std::nullopt;
    } else if (arg == "--size" && has_value) {
      const auto parts = pair_of(args[++i], 'x');
      if (!parts) return std::nullopt;
      const auto w = number<int>(parts->first), h = number<int>(parts->second);
      if (!w || !h || *w < 1 || *h < 1 || *w > max_side || *h > max_side) return std::nullopt;
      options.width = *w, options.height = *h;
    } else if (arg == "--center" && has_value) {
      const auto parts = pair_of(args[++i], ',');
      if (!parts) return std::nullopt;
      const auto x = finite_number(parts->first), y = finite_number(parts->second);
      if (!x || !y) return std::nullopt;
      options.center = {*x, *y};
      have_center = true;
    } else if (arg == "--zoom" && has_value) {
      const auto z = finite_number(args[++i]);
      if (!z) return std::nullopt;
      // A finite zoom out of range is pulled to the nearest limit, unlike a --size out of range,
      // which is refused.
      options.zoom = std::clamp(*z, canvas::min_zoom, canvas::max_zoom);
      have_zoom = true;
    } else if (arg == "--fit") {
      options.fit = true;
    } else if (arg == "--hairlines") {
      options.hairlines = true;
    } else if (arg == "--repeat" && has_value) {
      const auto n = number<int>(args[++i]);
      if (!n || *n < 1) return std::nullopt;
      options.repeat = *n;
    } else if (!arg.starts_with('-') && !have_file) {
      options.file = arg;
      have_file = true;
    } else {
      return std::nullopt;  // unknown option, a value missing, or a second file
    }
  }
  // A fitted camera and a given one cannot both hold.
  if (!have_file || !have_out || (options.fit && (have_center || have_zoom))) return std::nullopt;
  return options;
}

std::string milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ms);
  return text;
}

}  // namespace

int run_render(std::span<const std::string_view> args) {
  const auto options = parse(args);
  if (!options) return usage_error("render");
  // The picture is always a PNG: a name that says otherwise is a slip, not a wish.
  if (!options->out.ends_with(".png")) {
    return usage_error("render", "OUT must end in .png");
  }
  // Loaded exactly as the studio loads it, failures reported with the studio's lines.
  const auto loaded = track_io::load_track_file(std::string(options->file));
  if (!loaded) {
    std::cerr << bounded_line(track_io::load_failure_line(loaded.error())) << '\n';
    return exit_failed;
  }
  const canvas::LineIndex index(loaded->track);
  canvas::View view{options->center, options->zoom, double(options->width),
                    double(options->height)};
  view.hairlines = options->hairlines;
  // Fitting needs both the index and the view's size, so it runs after they are set and replaces
  // the default position and zoom. parse has already ruled out a camera given by hand.
  if (options->fit) {
    const auto camera = canvas::fit(index, view.width, view.height);
    view.position = camera.position;
    view.zoom = camera.zoom;
  }
  // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
  const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  canvas::PixelBuffer image = canvas::render_frame(index, view, threads);
  if (options->repeat > 0) {
    std::vector<double> times;
    for (int run = 0; run < options->repeat; ++run) {
      const auto started = std::chrono::steady_clock::now();
      // Each run hands in the buffer of the frame before it, and the untimed frame above supplies
      // the first. The last timed frame is the picture that gets written.
      image = canvas::render_frame(index, view, threads, nullptr, std::move(image));
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - started;
      times.push_back(took.count());
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    // Relies on the sort: 3 runs take times[1], 4 runs average times[1] and times[2].
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
    std::cerr << "frame: min " << milliseconds(times.front()) << " ms, median "
              << milliseconds(median) << " ms, " << n << " runs\n";
  }
  // A camera given by hand can miss the whole track; the picture then says nothing of why.
  const bool has_lines = !loaded->track.solid_lines.empty() || !loaded->track.scenery_lines.empty();
  const std::uint32_t blank = canvas::packed(canvas::background_colour);
  // The note appears when each pixel equals the background, and not for a track without lines,
  // where a blank picture is expected. The PNG is written either way.
  if (has_lines &&
      std::all_of(image.data(), image.data() + std::ptrdiff_t(image.width()) * image.height(),
                  [blank](std::uint32_t pixel) { return pixel == blank; })) {
    std::cerr << "zandolo-track render: no line of the track is in view; try --fit\n";
  }
  const auto png = canvas::encode_png(image);
  if (!png) {
    std::cerr << "zandolo-track: cannot write " << printable(options->out, line_shown_most) << ": "
              << png.error() << '\n';
    return exit_failed;
  }
  if (const auto wrote = track_io::write_file_atomically(std::string(options->out), *png); !wrote) {
    std::cerr << "zandolo-track: cannot write " << printable(options->out, line_shown_most) << ": "
              << track_io::description(wrote.error()) << '\n';
    return exit_failed;
  }
  return exit_ok;
}

}  // namespace zandolo::tool
