#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandolo/format_core/track.hpp"

namespace zandolo::studio {

/// The last component of a path: "track.trk" for "/home/a/track.trk".
[[nodiscard]] std::string_view file_name(std::string_view path);

/// A coordinate or offset with at most two decimals and no trailing zeros: "-12.5", "3", "0.33".
[[nodiscard]] std::string decimal(double value);

/// The status bar after a load: "track.trk — 1,234,567 lines, loaded in 0.21 s".
[[nodiscard]] std::string load_status(std::string_view file_name, std::uint64_t lines,
                                      double seconds);

/// "Zandolo Studio", with the loaded file's name in front once there is one.
[[nodiscard]] std::string window_title(std::string_view track_path);

/// What the timeline strip shows under its title.
[[nodiscard]] std::string timeline_text(const format_core::Track& track);

/// One line of the inspector: a label and its value, a section heading, or a layer with its colour.
struct InspectorRow {
  std::string label;
  std::string value;
  bool heading = false;
  std::optional<format_core::Rgb> swatch;
  bool nested = false;  ///< a detail of the row above it: a rider's start, a layer's folder
  bool operator==(const InspectorRow&) const = default;
};

/// The document's facts, read-only, in the order the inspector shows them.
[[nodiscard]] std::vector<InspectorRow> inspector_rows(const format_core::Track& track);

}  // namespace zandolo::studio
