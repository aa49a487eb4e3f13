#include "zandolo/format_core/text_escape.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zandolo::format_core {

namespace {

/// Appends to a string.
struct StringOut {
  std::string& text;
  void append(const char* data, std::size_t size) { text.append(data, size); }
  StringOut& operator+=(std::string_view more) {
    text += more;
    return *this;
  }
  StringOut& operator+=(char c) {
    text += c;
    return *this;
  }
};

/// Writes into room made in advance.
struct RawOut {
  char* at;
  void append(const char* data, std::size_t size) {
    std::memcpy(at, data, size);
    at += size;
  }
  RawOut& operator+=(std::string_view more) {
    append(more.data(), more.size());
    return *this;
  }
  RawOut& operator+=(char c) {
    *at++ = c;
    return *this;
  }
};

template <class Out>
void escape(Out& out, std::string_view text, EscapeStyle style) {
  static constexpr char hex[] = "0123456789abcdef";
  const bool debug = style == EscapeStyle::Debug;
  const auto escape_code = [&](unsigned char code) {
    if (debug) {
      out += "\\u{";
      if (code >= 0x10) out += hex[code >> 4];
      out += hex[code & 0xf];
      out += '}';
    } else {
      const char escape[] = {'\\', 'u', '0', '0', hex[code >> 4], hex[code & 0xf]};
      out.append(escape, sizeof escape);
    }
  };
  std::size_t plain = 0;  // start of the run of characters copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (byte >= 0x20 && byte != 0x7f && c != '\\' && c != '"' && !c1) continue;
    if (c == '"' && style == EscapeStyle::Terminal) continue;
    out.append(text.data() + plain, i - plain);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        if (debug) {
          out += "\\0";
        } else {
          escape_code(0);
        }
        break;
      case '\b':
      case '\f':
        if (debug) {
          escape_code(byte);
        } else {
          out += c == '\b' ? "\\b" : "\\f";
        }
        break;
      default:
        // U+0080 to U+009F are control characters too; in UTF-8 they are C2 80 to C2 9F.
        escape_code(c1 ? static_cast<unsigned char>(text[++i]) : byte);
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, EscapeStyle style) {
  StringOut sink{out};
  escape(sink, text, style);
}

char* write_json_string(char* out, std::string_view text) {
  RawOut sink{out};
  sink += '"';
  escape(sink, text, EscapeStyle::Json);
  sink += '"';
  return sink.at;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text, EscapeStyle::Json);
  out += '"';
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, EscapeStyle::Terminal);
  return out;
}

char* write_shortest(double value, char* out) {
  if (!std::isfinite(value)) return std::to_chars(out, out + shortest_size_max, value).ptr;
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  // Small whole numbers (gravity well sizes, multipliers, grid-snapped points) never win the
  // exponent form, so their digits are all there is to it.
  if (value < 100000.0 && value == static_cast<double>(static_cast<std::uint32_t>(value))) {
    return std::to_chars(out, out + 8, static_cast<std::uint32_t>(value)).ptr;
  }
  return std::to_chars(out, out + shortest_size_max - 1, value).ptr;
}

void append_shortest(std::string& out, double value) {
  char digits[shortest_size_max];
  out.append(digits, write_shortest(value, digits));
}

}  // namespace zandolo::format_core
