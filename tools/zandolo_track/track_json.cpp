/*
 * Writes a track as one JSON object to a stdio stream. write_track_json emits the leading members,
 * then passes one shared Output to the rider, layer and line writers in turn. The riders and
 * layers end with a comma and the lines do not, so the order of those calls is part of the syntax.
 * Output gathers bytes in a fixed buffer and remembers a failed write, so the writers carry on
 * regardless and failure shows only in the result of finish().
 */
#include "track_json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace zandolo::tool {

namespace {

using format_core::Track;

/// Buffers output in large blocks; scripts pipe millions of lines through this.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {}
  // After finish() the buffer is empty and this writes nothing; a failure here could not be
  // reported, so success must be taken from finish().
  ~Output() { flush(); }

  void text(std::string_view s) {
    if (s.size() > sizeof buffer_ - used_) flush();
    // Text larger than the whole buffer goes straight to the file. The flush above has already
    // sent the earlier bytes, so the order holds.
    if (s.size() > sizeof buffer_) {
      ok_ &= std::fwrite(s.data(), 1, s.size(), file_) == s.size();
      return;
    }
    std::memcpy(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  void ch(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }

  /// Shortest form that reads back to the same double; non-finite values as strings.
  void number(double value) {
    // JSON has no literal for these values, and to_chars would write them bare.
    if (std::isnan(value)) return text("\"NaN\"");
    if (std::isinf(value)) return text(value > 0 ? "\"inf\"" : "\"-inf\"");
    // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so the
    // conversion cannot run out of room.
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text(std::string_view(digits, result.ptr - digits));
  }
  void integer(unsigned long long value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text(std::string_view(digits, result.ptr - digits));
  }
  void boolean(bool value) { text(value ? "true" : "false"); }

  void string(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    ch('"');
    for (const char c : s) {
      // Where char is signed, the first byte of é, 0xC3, would be -61 and pass the test for values
      // below 0x20; the cast prevents that.
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"': text("\\\""); break;
        case '\\': text("\\\\"); break;
        case '\n': text("\\n"); break;
        case '\r': text("\\r"); break;
        case '\t': text("\\t"); break;
        case '\b': text("\\b"); break;
        case '\f': text("\\f"); break;
        default:
          if (byte < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf]};
            text(std::string_view(escape, sizeof escape));
          } else {
            ch(c);
          }
      }
    }
    ch('"');
  }

  // An absent value becomes null instead of dropping its key, so objects keep the same members and
  // array rows the same positions.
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

  // The order matters: our buffer goes to stdio first, then fflush pushes stdio's own buffer out,
  // where an error such as a full disk may first appear.
  bool finish() {
    flush();
    return ok_ && std::fflush(file_) == 0 && !std::ferror(file_);
  }

 private:
  void flush() {
    // The buffer is emptied even when the write fails, so later calls still have room; ok_ stays
    // false from then on.
    if (used_ > 0) ok_ &= std::fwrite(buffer_, 1, used_, file_) == used_;
    used_ = 0;
  }

  std::FILE* file_;
  // These 64 KiB sit inside the object, so a local Output takes them from the stack.
  char buffer_[1 << 16];
  std::size_t used_ = 0;
  bool ok_ = true;
};

void write_riders(const Track& track, Output& out) {
  out.text("\"riders\":[");
  bool first = true;
  for (const auto& rider : track.riders) {
    // The comma goes before each element but the first, so an empty list still gives a valid [].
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
  out.text("],\n");
}

void write_layers(const Track& track, Output& out) {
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
  // The flag is reused for the second array; without the reset its first folder would follow a
  // stray comma.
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

void write_lines(const Track& track, Output& out) {
  out.text("\"solid_lines\":[");
  bool first = true;
  for (const auto& line : track.solid_lines) {
    out.text(first ? "\n[" : ",\n[");
    first = false;
    // A comma can follow each number because the three booleans always come after them. The braced
    // list needs a single element type, so a member that is not a double cannot simply be added.
    for (const double value : {line.x1, line.y1, line.x2, line.y2, line.gravity_well_size, line.multiplier}) {
      out.number(value);
      out.ch(',');
    }
    out.boolean(line.flipped);
    out.ch(',');
    out.boolean(line.left_extended);
    out.ch(',');
    out.boolean(line.right_extended);
    out.ch(']');
  }
  out.text("],\n\"scenery_lines\":[");
  first = true;
  for (const auto& line : track.scenery_lines) {
    out.text(first ? "\n[" : ",\n[");
    first = false;
    // Width leads the row and may be null, so the coordinates below put their commas in front: a
    // line without width reads [null,0,0,10,5].
    out.optional(line.width, [&](double w) { out.number(w); });
    for (const double value : {line.x1, line.y1, line.x2, line.y2}) {
      out.ch(',');
      out.number(value);
    }
    out.ch(']');
  }
  out.text("]");
}

}  // namespace

// Output starts at the stream's current position and the file is left open for the caller. On
// false, part of the JSON may already have been written.
bool write_track_json(const Track& track, std::FILE* file) {
  Output out(file);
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
  write_lines(track, out);
  out.text("}\n");
  return out.finish();
}

}  // namespace zandolo::tool
