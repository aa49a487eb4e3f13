#include "zandolo/studio/application_view.hpp"

#include "zandolo/canvas/track_summary.hpp"

#include <charconv>
#include <cmath>

namespace zandolo::studio {

namespace {

using canvas::group_digits;
using format_core::Track;

constexpr std::string_view absent = "—";

std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc{}) return "out of range";
  return std::string(buffer, end);
}

std::string point(double x, double y) {
  // Appending, not "(" + ...: g++ 12 warns falsely (-Wrestrict) on a literal plus a temporary.
  std::string text(1, '(');
  text.append(decimal(x)).append(", ").append(decimal(y)).push_back(')');
  return text;
}

std::string optional_text(const std::optional<std::string>& text) {
  return text ? *text : std::string(absent);
}

std::string visibility(std::optional<bool> visible) {
  if (!visible) return "not set";
  return *visible ? "visible" : "hidden";
}

}  // namespace

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::fabs(value) >= 1e9) {
    // A line drawn a billion units out would print hundreds of digits in fixed notation.
    char buffer[32];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3).ptr;
    return std::string(buffer, end);
  }
  std::string text = fixed(value, 2);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";  // a tiny negative rounds away; its sign would only confuse
  return text;
}

std::string load_status(std::string_view file_name, std::uint64_t lines, double seconds) {
  return std::string(file_name) + " — " + group_digits(lines) + (lines == 1 ? " line" : " lines") +
         ", loaded in " + fixed(seconds, 2) + " s";
}

std::string window_title(std::string_view track_path) {
  if (track_path.empty()) return "Zandolo Studio";
  return std::string(file_name(track_path)) + " — Zandolo Studio";
}

std::string timeline_text(const Track& track) {
  if (!track.duration) return "No duration in this track";
  return "Duration " + group_digits(*track.duration);
}

std::vector<InspectorRow> inspector_rows(const Track& track) {
  std::vector<InspectorRow> rows;
  const auto heading = [&](std::string label, std::string value = {}) {
    rows.push_back({std::move(label), std::move(value), true, std::nullopt});
  };
  const auto row = [&](std::string label, std::string value) {
    rows.push_back({std::move(label), std::move(value), false, std::nullopt});
  };

  if (track == format_core::TrackBuilder{}.build()) {
    heading("Empty track", "no lines, riders or layers");
    return rows;
  }

  heading("Track");
  row("Title", optional_text(track.title));
  row("Artist", optional_text(track.artist));
  row("Description", optional_text(track.description));
  row("Grid version", format_core::grid_version_text(track.grid_version));
  row("Song", optional_text(track.audio_filename));
  row("Song offset", track.audio_offset ? decimal(*track.audio_offset) : std::string(absent));
  row("Duration", track.duration ? group_digits(*track.duration) : std::string(absent));

  const canvas::TrackSummary summary = canvas::summarize(track);
  heading("Lines", group_digits(summary.standard_lines + summary.acceleration_lines +
                                summary.scenery_lines));
  row("Standard", group_digits(summary.standard_lines));
  row("Acceleration", group_digits(summary.acceleration_lines));
  row("Scenery", group_digits(summary.scenery_lines));
  if (summary.bounds) {
    const canvas::Box& b = *summary.bounds;
    row("Bounds x", decimal(b.min_x) + " to " + decimal(b.max_x));
    row("Bounds y", decimal(b.min_y) + " to " + decimal(b.max_y));
  } else {
    row("Bounds", std::string(absent));
  }

  // Details go on rows of their own, so a narrow panel shows them whole.
  const auto detail = [&](std::string label, std::string value) {
    rows.push_back({std::move(label), std::move(value), false, std::nullopt, true});
  };
  heading("Riders", group_digits(track.riders.size()));
  for (std::size_t i = 0; i < track.riders.size(); ++i) {
    const auto& rider = track.riders[i];
    const auto vec = [](const std::optional<format_core::Vec2>& v) {
      return v ? point(v->x, v->y) : std::string(absent);
    };
    row("Rider " + std::to_string(i + 1), {});
    detail("start", vec(rider.start_position));
    detail("velocity", vec(rider.start_velocity));
    detail("remount", format_core::remount_mode_name(rider.remountable));
  }

  heading("Layers", group_digits(track.layers.size()));
  for (const auto& layer : track.layers) {
    rows.push_back({"Layer " + std::to_string(layer.id), layer.name.value_or("unnamed"), false,
                    layer.color, false});
    detail("shown", visibility(layer.visible));
    if (layer.folder_id) detail("folder", std::to_string(*layer.folder_id));
  }

  heading("Folders", group_digits(track.layer_folders.size()));
  for (const auto& folder : track.layer_folders) {
    row("Folder " + std::to_string(folder.id), folder.name.value_or("unnamed"));
    detail("shown", visibility(folder.visible));
  }
  return rows;
}

}  // namespace zandolo::studio
