#pragma once

#include <cstddef>
#include <string>

namespace zandolo::bench {

/// How the lines of a generated track are written.
enum class LineForm { Objects, Compact };

/// A track as a browser editor saves it: `line_count` lines of mixed kinds in "lines" (objects)
/// or "linesArray" (compact), IDs mostly ascending with local disorder and some repeats,
/// coordinates with up to 17 significant digits, a few layers, folders, riders and triggers.
/// The same seed gives the same bytes.
[[nodiscard]] std::string generate_track(std::size_t line_count, LineForm form, unsigned seed = 1);

}  // namespace zandolo::bench
