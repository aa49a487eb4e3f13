// Whatever a reader accepts, its own format's writer writes so that the reader gives the same
// track back, and the other format's writer keeps every line's order, endpoints, kind and flags.
// A JSON write handed on as it goes is the same text as one written whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_json/reader.hpp"
#include "zandolo/format_json/writer.hpp"
#include "zandolo/format_trk/reader.hpp"
#include "zandolo/format_trk/writer.hpp"

namespace {

using namespace zandolo;
using format_core::same_value;
using format_core::Track;

void check(bool holds) {
  if (!holds) std::abort();
}

void check_same_lines(const Track& a, const Track& b) {
  check(a.solid_lines.size() == b.solid_lines.size());
  for (std::size_t i = 0; i < a.solid_lines.size(); ++i) {
    const auto& x = a.solid_lines[i];
    const auto& y = b.solid_lines[i];
    check(same_value(x.x1, y.x1) && same_value(x.y1, y.y1) && same_value(x.x2, y.x2) &&
          same_value(x.y2, y.y2));
    check((x.multiplier == 0.0) == (y.multiplier == 0.0));
    check(x.flipped == y.flipped && x.left_extended == y.left_extended &&
          x.right_extended == y.right_extended);
  }
  check(a.scenery_lines.size() == b.scenery_lines.size());
  for (std::size_t i = 0; i < a.scenery_lines.size(); ++i) {
    const auto& x = a.scenery_lines[i];
    const auto& y = b.scenery_lines[i];
    check(same_value(x.x1, y.x1) && same_value(x.y1, y.y1) && same_value(x.x2, y.x2) &&
          same_value(x.y2, y.y2));
  }
}

/// Keeps what a streaming write hands it.
struct TextSink final : format_json::writer::ByteSink {
  std::string text;
  bool put(std::string_view bytes) override {
    text += bytes;
    return true;
  }
};

/// Writes the track in both formats: its own gives it back unchanged, the other keeps its lines.
void round_trip(const Track& track, bool from_trk) {
  if (const auto trk = format_trk::writer::write(track)) {
    const auto back = format_trk::reader::read(trk->view());
    check(back.has_value());
    check_same_lines(track, *back);
    if (from_trk) check(trk->losses.empty() && same_track(track, *back));
  } else {
    check(!from_trk);  // a song name with a line break comes only from JSON... or nowhere
  }
  for (const bool compact : {false, true}) {
    const auto json = format_json::writer::write(track, {.compact_lines = compact});
    TextSink sink;
    const auto streamed = format_json::writer::write_to(sink, track, {.compact_lines = compact});
    check(streamed.has_value() == json.has_value());
    if (!json) continue;  // NaN or infinity, which only a .trk file holds
    check(sink.text == json->bytes.text() && streamed->losses == json->losses);
    const auto back = format_json::reader::read(json->view());
    check(back.has_value());
    check_same_lines(track, *back);
    if (!from_trk) check(json->losses.empty() && same_track(track, *back));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  if (const auto track = format_trk::reader::read(bytes)) round_trip(*track, true);
  if (const auto track = format_json::reader::read(bytes)) round_trip(*track, false);
  return 0;
}
