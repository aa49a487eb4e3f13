#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one home for writing a track's texts and numbers as text: the debug form of errors, the
// JSON of the dump and of the JSON writer, and texts a terminal shows.
namespace zandolo::format_core {

/// How a text's special characters are written.
enum class EscapeStyle {
  Debug,     ///< `\"`, `\\`, `\n`, `\r`, `\t`, `\0`, other control characters `\u{1b}`
  Json,      ///< `\"`, `\\`, `\n`, `\r`, `\t`, `\b`, `\f`, other control characters `\u001b`
  Terminal,  ///< as Json, but a double quote stays as it is
};

/// Appends the text with its control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F)
/// and backslashes escaped in `style`; everything else stays UTF-8 as it came.
void append_escaped(std::string& out, std::string_view text, EscapeStyle style);

/// The text as a JSON string, double quotes included.
void append_json_string(std::string& out, std::string_view text);

/// Room `write_json_string` needs for a text of `size` bytes: every byte may take six.
[[nodiscard]] constexpr std::size_t json_string_size_max(std::size_t size) { return 6 * size + 2; }
/// Writes the text as a JSON string into room made in advance; returns the end of it.
char* write_json_string(char* out, std::string_view text);

/// The text made safe for a terminal: no escape sequence of a track's title reaches it.
[[nodiscard]] std::string printable_text(std::string_view text);

/// Room `write_shortest` needs: the longest shortest form is 24 characters.
inline constexpr std::size_t shortest_size_max = 32;

/// Writes the shortest text that reads back to the same double, exactly as `std::to_chars`
/// writes it without a precision: `-0`, `0.1`, `1e+300`, `123456789012345680000`; non-finite
/// values as `nan`, `-nan`, `inf`, `-inf`. `out` needs `shortest_size_max` bytes; returns the
/// end of what was written.
char* write_shortest(double value, char* out);
void append_shortest(std::string& out, double value);

}  // namespace zandolo::format_core
