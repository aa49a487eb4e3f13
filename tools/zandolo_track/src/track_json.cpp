/*
 * Writes a track as one JSON object to an open FILE. The single fields, riders and layers are
 * built in one text buffer, which goes to the sink before the two line lists follow in chunks.
 * Track lines are written as arrays of bare values without keys, so a reader depends on their
 * order. A failed write does not stop the work: the sink remembers it and the final result reports
 * it. The FILE is flushed at the end but not closed here.
 */
#include "zandolo/tool/track_json.hpp"

#include "zandolo/format_core/ordered_chunks.hpp"
#include "zandolo/format_core/text_escape.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace zandolo::tool {

namespace {

using format_core::Track;

/// A growing text buffer that numbers and strings are written into.
class Text {
 public:
  Text() = default;
  /// Writes into a buffer handed back from an earlier chunk: its pages are already touched.
  explicit Text(std::string buffer) : data_(std::move(buffer)) {
    // The string's size is the room available, not the length of the text, so it is stretched to
    // the full capacity and at least 65536 bytes, while `used_` starts at 0.
    data_.resize(std::max<std::size_t>(data_.capacity(), 1 << 16));
  }
  /// The text written, in a string that keeps the buffer's capacity.
  [[nodiscard]] std::string release() && {
    data_.resize(used_);
    return std::move(data_);
  }

  /// Makes room for `size` more bytes.
  char* room(std::size_t size) {
    // Growth at least doubles the buffer: with 65000 of 65536 bytes used, asking for 1000 gives
    // max(131072, 70096) = 131072. This may move the data, so pointers from earlier calls are then
    // stale.
    if (used_ + size > data_.size()) data_.resize(std::max(data_.size() * 2, used_ + size + 4096));
    return data_.data() + used_;
  }
  // `end` must point into the buffer as the latest `room` call left it.
  void advance_to(const char* end) { used_ = static_cast<std::size_t>(end - data_.data()); }

  void text(std::string_view s) {
    // `s` must not view this buffer, since `room` may move the bytes before they are copied.
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  void ch(char c) {
    *room(1) = c;
    ++used_;
  }

  /// The shortest form that reads back to the same double; non-finite values as strings.
  void number(double value) {
    if (std::isnan(value)) return text("\"NaN\"");
    if (std::isinf(value)) return text(value > 0 ? "\"inf\"" : "\"-inf\"");
    advance_to(format_core::write_shortest(value, room(format_core::shortest_size_max)));
  }
  void integer(unsigned long long value) {
    // The largest 64-bit value has 20 digits, so 24 bytes are enough. Both `room(24)` calls give
    // the same place, because nothing is written in between and the first has already made the
    // room.
    advance_to(std::to_chars(room(24), room(24) + 24, value).ptr);
  }
  void boolean(bool value) { text(value ? "true" : "false"); }

  void string(std::string_view s) {
    // append_json_string adds to the end, so the previous text has to go first.
    escaped_.clear();
    format_core::append_json_string(escaped_, s);
    text(escaped_);
  }

  template <class T, class Write>
  void optional(const std::optional<T>& value, Write write) {
    if (value) {
      write(*value);
    } else {
      text("null");
    }
  }
  void optional_string(const std::optional<std::string>& value) {
    optional(value, [&](const std::string& s) { string(s); });
  }
  void optional_bool(const std::optional<bool>& value) {
    optional(value, [&](bool b) { boolean(b); });
  }
  void vec2(const format_core::Vec2& v) {
    ch('[');
    number(v.x);
    ch(',');
    number(v.y);
    ch(']');
  }

  [[nodiscard]] std::string_view view() const { return {data_.data(), used_}; }
  void clear() { used_ = 0; }

 private:
  std::string data_ = std::string(1 << 16, '\0');
  std::size_t used_ = 0;
  std::string escaped_;  ///< the last text, escaped
};

/// Writes text to the file, remembering whether every write went through.
class Sink {
 public:
  explicit Sink(std::FILE* file) : file_(file) {}
  void write(std::string_view text) {
    // `&=` keeps a failure: a later write that succeeds cannot set the flag back to true.
    ok_ &= std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  }
  // fwrite may only fill stdio's buffer, so a full disk can first show up at the flush.
  bool finish() { return ok_ && std::fflush(file_) == 0 && !std::ferror(file_); }

 private:
  std::FILE* file_;
  bool ok_ = true;
};

/// Formats a list of lines in chunks on every core and writes the chunks in order, so that a
/// million-line track streams out without a second copy of it in memory.
template <class Line, class Format>
void write_lines(const std::vector<Line>& lines, Sink& sink, Format format) {
  constexpr std::size_t chunk = 1 << 13;
  auto format_chunk = [&lines, format](std::size_t begin, std::string buffer) {
    Text text(std::move(buffer));
    const std::size_t end = std::min(lines.size(), begin + chunk);
    for (std::size_t i = begin; i < end; ++i) {
      // The separator depends on the index in the whole list, not in the chunk. With 20000 lines
      // the chunks start at 0, 8192 and 16384, and the last two open with a comma, so the pieces
      // join as they are.
      text.text(i == 0 ? "\n[" : ",\n[");
      format(text, lines[i]);
      text.ch(']');
    }
    return std::move(text).release();
  };
  const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  format_core::format_chunks_in_order<std::string>(
      lines.size(), chunk, workers, format_chunk,
      [&sink](std::string& done) {
        // The sink is touched only in this callback, not while formatting. Handing the string back
        // lets its capacity serve a later chunk.
        sink.write(done);
        return std::move(done);
      },
      [] { return true; });
}

void write_riders(const Track& track, Text& out) {
  out.text("\"riders\":[");
  bool first = true;
  for (const auto& rider : track.riders) {
    if (!first) out.ch(',');
    first = false;
    out.text("{\"start_position\":");
    out.optional(rider.start_position, [&](const format_core::Vec2& v) { out.vec2(v); });
    out.text(",\"start_velocity\":");
    out.optional(rider.start_velocity, [&](const format_core::Vec2& v) { out.vec2(v); });
    out.text(",\"remountable\":");
    out.string(format_core::remount_mode_name(rider.remountable));
    out.ch('}');
  }
  // The comma can be fixed text because the layers follow even when there are no riders.
  out.text("],\n");
}

void write_layers(const Track& track, Text& out) {
  out.text("\"layers\":[");
  bool first = true;
  for (const auto& layer : track.layers) {
    if (!first) out.ch(',');
    first = false;
    out.text("{\"id\":");
    out.integer(layer.id);
    out.text(",\"name\":");
    out.optional_string(layer.name);
    out.text(",\"folder_id\":");
    out.optional(layer.folder_id, [&](std::uint32_t id) { out.integer(id); });
    out.text(",\"color\":");
    out.optional(layer.color, [&](const format_core::Rgb& c) {
      out.ch('[');
      out.integer(c.r);
      out.ch(',');
      out.integer(c.g);
      out.ch(',');
      out.integer(c.b);
      out.ch(']');
    });
    out.text(",\"visible\":");
    out.optional_bool(layer.visible);
    out.text(",\"editable\":");
    out.optional_bool(layer.editable);
    out.ch('}');
  }
  out.text("],\n\"layer_folders\":[");
  first = true;
  for (const auto& folder : track.layer_folders) {
    if (!first) out.ch(',');
    first = false;
    out.text("{\"id\":");
    out.integer(folder.id);
    out.text(",\"name\":");
    out.optional_string(folder.name);
    out.text(",\"visible\":");
    out.optional_bool(folder.visible);
    out.text(",\"editable\":");
    out.optional_bool(folder.editable);
    out.ch('}');
  }
  out.text("],\n");
}

}  // namespace

bool write_track_json(const Track& track, std::FILE* file) {
  Sink sink(file);
  Text out;
  out.text("{\"grid_version\":");
  out.string(format_core::grid_version_text(track.grid_version));
  out.text(",\n\"title\":");
  out.optional_string(track.title);
  out.text(",\n\"artist\":");
  out.optional_string(track.artist);
  out.text(",\n\"description\":");
  out.optional_string(track.description);
  out.text(",\n\"audio_filename\":");
  out.optional_string(track.audio_filename);
  out.text(",\n\"audio_offset\":");
  out.optional(track.audio_offset, [&](double v) { out.number(v); });
  out.text(",\n\"duration\":");
  out.optional(track.duration, [&](std::uint32_t v) { out.integer(v); });
  out.text(",\n");
  write_riders(track, out);
  write_layers(track, out);
  out.text("\"solid_lines\":[");
  // write_lines goes straight to the sink, so the text held in `out` must be written first or the
  // lines would land ahead of it.
  sink.write(out.view());
  write_lines(track.solid_lines, sink, [](Text& text, const format_core::SolidLine& line) {
    // A row has nine values: six numbers, each followed by a comma, then three booleans, the last
    // without one.
    for (const double value :
         {line.x1, line.y1, line.x2, line.y2, line.gravity_well_size, line.multiplier}) {
      text.number(value);
      text.ch(',');
    }
    text.boolean(line.flipped);
    text.ch(',');
    text.boolean(line.left_extended);
    text.ch(',');
    text.boolean(line.right_extended);
  });
  sink.write("],\n\"scenery_lines\":[");
  write_lines(track.scenery_lines, sink, [](Text& text, const format_core::SceneryLine& line) {
    // A missing width becomes null, so the row keeps five values and the coordinates stay in
    // places two to five.
    text.optional(line.width, [&](double w) { text.number(w); });
    for (const double value : {line.x1, line.y1, line.x2, line.y2}) {
      text.ch(',');
      text.number(value);
    }
  });
  sink.write("]}\n");
  return sink.finish();
}

}  // namespace zandolo::tool
