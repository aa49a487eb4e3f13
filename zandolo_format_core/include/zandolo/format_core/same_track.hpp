#pragma once

#include "zandolo/format_core/track.hpp"

namespace zandolo::format_core {

/// Whether two doubles are written alike in a dump: by their bits, so -0 differs from 0, and
/// every NaN alike.
[[nodiscard]] bool same_value(double a, double b);

/// Whether two tracks hold the same values as a dump shows them: `operator==` with doubles
/// compared by `same_value`, so a track with a NaN equals its own round trip.
[[nodiscard]] bool same_track(const Track& a, const Track& b);

}  // namespace zandolo::format_core
