#pragma once

#include <cstdio>

#include "zandolo/format_core/track.hpp"

namespace zandolo::tool {

/// Writes the track as one JSON document, streamed: a big track is never held twice.
/// Returns false when the output could not be written.
bool write_track_json(const format_core::Track& track, std::FILE* out);

}  // namespace zandolo::tool
