/*
 * Compares two tracks field by field, with doubles matched by their bits instead of by ==. The
 * `same` overloads carry that rule from single values up through points, lines and riders, and
 * same_track joins them with plain == for the fields that hold no doubles of their own or bring
 * their own comparison.
 */
#include "zandolo/format_core/same_track.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace zandolo::format_core {
namespace {

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  // Once both agree on having a value, testing `a` alone makes both dereferences valid.
  return a.has_value() == b.has_value() && (!a || same_value(*a, *b));
}

bool same(const std::optional<Vec2>& a, const std::optional<Vec2>& b) {
  return a.has_value() == b.has_value() &&
         (!a || (same_value(a->x, b->x) && same_value(a->y, b->y)));
}

bool same(const SolidLine& a, const SolidLine& b) {
  return same_value(a.x1, b.x1) && same_value(a.y1, b.y1) && same_value(a.x2, b.x2) &&
         same_value(a.y2, b.y2) && same_value(a.gravity_well_size, b.gravity_well_size) &&
         same_value(a.multiplier, b.multiplier) && a.flipped == b.flipped &&
         a.left_extended == b.left_extended && a.right_extended == b.right_extended;
}

bool same(const SceneryLine& a, const SceneryLine& b) {
  return same(a.width, b.width) && same_value(a.x1, b.x1) && same_value(a.y1, b.y1) &&
         same_value(a.x2, b.x2) && same_value(a.y2, b.y2);
}

bool same(const Rider& a, const Rider& b) {
  return same(a.start_position, b.start_position) && same(a.start_velocity, b.start_velocity) &&
         a.remountable == b.remountable;
}

template <class T>
bool same_lists(const std::vector<T>& a, const std::vector<T>& b) {
  // Order counts: the same lines in another order make a different track. The lambda is needed
  // because an overloaded name cannot be passed as a predicate.
  return std::ranges::equal(a, b, [](const T& x, const T& y) { return same(x, y); });
}

}  // namespace

bool same_value(double a, double b) {
  // NaN matches any NaN, whatever its payload bits, where == would make a track differ from
  // itself.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Comparing bits tells 0.0 from -0.0, which == treats as equal.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_track(const Track& a, const Track& b) {
  return same_lists(a.solid_lines, b.solid_lines) && same_lists(a.scenery_lines, b.scenery_lines) &&
         a.layers == b.layers && a.layer_folders == b.layer_folders &&
         same_lists(a.riders, b.riders) && a.title == b.title && a.artist == b.artist &&
         a.description == b.description && a.audio_filename == b.audio_filename &&
         same(a.audio_offset, b.audio_offset) && a.duration == b.duration &&
         a.grid_version == b.grid_version;
}

}  // namespace zandolo::format_core
