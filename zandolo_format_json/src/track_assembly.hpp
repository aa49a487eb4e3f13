#pragma once

// Finishing into the track: each record the parse closes is handed here, and once the parse
// has succeeded the checks that follow it run in their order and the track is built.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "line_lists.hpp"
#include "schema.hpp"
#include "zandolo/format_core/track.hpp"
#include "zandolo/format_json/error.hpp"

namespace zandolo::format_json::track_assembly {

/// Appends an object-form line of type 0 to 2 to the lists it goes to: a `LineLists`, or the
/// lists of one piece of a file read apart.
template <class Lists>
void add_object_line(Lists& lists, const schema::LineFields& l) {
  using format_core::SceneryLine;
  using format_core::SolidLine;
  if (l.type == 2) {
    lists.scenery.push_back(SceneryLine{l.width.value_or(1.0), l.x1, l.y1, l.x2, l.y2});
    return;
  }
  SolidLine solid{l.x1, l.y1, l.x2, l.y2};
  solid.multiplier = l.type == 0 ? 0.0 : l.multiplier.value_or(1.0);
  solid.flipped = l.flipped && l.flipped->as_flag();
  if (l.extended) {
    solid.left_extended = (*l.extended & 1) != 0;
    solid.right_extended = (*l.extended & 2) != 0;
  } else if (l.left_extended && l.right_extended) {
    solid.left_extended = l.left_extended->as_flag();
    solid.right_extended = l.right_extended->as_flag();
  }
  lists.add_solid(l.id, solid);
}

/// Appends a compact line of the given kind (0 to 2).
template <class Lists>
void add_compact_line(Lists& lists, const schema::ArrayLine& a, std::uint8_t kind) {
  using format_core::SceneryLine;
  using format_core::SolidLine;
  if (kind == 2) {
    lists.scenery.push_back(SceneryLine{std::nullopt, a.x1, a.y1, a.x2, a.y2});
    return;
  }
  SolidLine solid{a.x1, a.y1, a.x2, a.y2};
  solid.multiplier = kind == 0 ? 0.0 : static_cast<double>(a.multiplier);
  solid.flipped = a.flipped;
  solid.left_extended = (a.extension_bits & 1) != 0;
  solid.right_extended = (a.extension_bits & 2) != 0;
  lists.add_solid(a.id, solid);
}

class TrackAssembly {
 public:
  /// An object-form line from "lines"; a type past 2 is remembered, not yet reported.
  void add_line(const schema::LineFields& line);
  /// A compact line from "linesArray" of the given kind (0 to 2).
  void add_array_line(const schema::ArrayLine& line, std::uint8_t kind);
  void add_layer(schema::LayerFields&& layer);
  /// The lines of "lines" (or of "linesArray" when `compact`), read elsewhere, in place of the
  /// ones the parse gave, which must be none.
  void set_lines(bool compact, line_lists::LineLists&& lines) {
    (compact ? compact_ : objects_) = std::move(lines);
  }
  void add_rider(const schema::RiderFields& rider) { riders_.push_back(rider); }
  /// Colour triggers must carry the three colours of their kind; only the first failure counts.
  void check_trigger(const schema::TriggerFields& trigger);

  /// After a clean parse: every check of the steps after the parse, in their order, then the
  /// track. Consumes what was gathered. A stop is looked at before the lines are sorted.
  [[nodiscard]] std::expected<format_core::Track, JsonReadError> finish(
      schema::TrackFields&& track, const std::stop_token& stop);

 private:
  void write_solid_lines(double gravity_well_size);

  format_core::TrackBuilder builder_;
  line_lists::LineLists objects_;  ///< from "lines"
  line_lists::LineLists compact_;  ///< from "linesArray"
  std::vector<schema::RiderFields> riders_;
  std::optional<std::string> line_type_error_;  ///< the first object-form line of a type past 2
  std::optional<JsonReadError> trigger_error_;  ///< the first trigger that failed its check
};

}  // namespace zandolo::format_json::track_assembly
