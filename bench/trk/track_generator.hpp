#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zandolo::bench {

/// A .trk file as a busy real track looks: every feature on, standard, acceleration and scenery
/// lines mixed, some extended, some with triggers, IDs mostly ascending with local disorder and
/// a few duplicates, and a metadata section with triggers. Same seed, same bytes.
struct GeneratedTrack {
  std::vector<std::byte> bytes;
  std::vector<std::uint32_t> solid_ids;  ///< the solid lines' IDs in file order
};

[[nodiscard]] GeneratedTrack generate_track(std::size_t line_count, std::uint32_t seed = 1);

}  // namespace zandolo::bench
