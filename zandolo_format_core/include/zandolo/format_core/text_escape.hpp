#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one home for writing a track's texts and numbers as text: the debug form of errors, the
// JSON of the dump and of the JSON writer, and texts shown to people in the studio and on a
// terminal.
namespace zandolo::format_core {

/// How a text's special characters are written.
enum class EscapeStyle {
  Debug,  ///< `\"`, `\\`, `\n`, `\r`, `\t`, `\0`, other control characters `\u{1b}`
  Json,   ///< `\"`, `\\`, `\n`, `\r`, `\t`, `\b`, `\f`, other control characters `\u001b`
  Shown,  ///< as Debug, but a double quote and a backslash stay as they are
};

/// Appends the text with its control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F)
/// escaped in `style`, and `"` and `\` where the style says. Debug and Shown also escape what
/// turns a line around or breaks it: U+061C, U+200E, U+200F, U+2028 to U+202E and U+2066 to
/// U+2069, so a name is never shown reversed. Everything else stays UTF-8 as it came.
void append_escaped(std::string& out, std::string_view text, EscapeStyle style);

/// The text as a JSON string, double quotes included.
void append_json_string(std::string& out, std::string_view text);

/// Room `write_json_string` needs for a text of `size` bytes: every byte may take six.
[[nodiscard]] constexpr std::size_t json_string_size_max(std::size_t size) { return 6 * size + 2; }
/// Writes the text as a JSON string into room made in advance; returns the end of it.
char* write_json_string(char* out, std::string_view text);

/// A text from a track, or a file name, as people are shown it, in the studio and on a
/// terminal alike: bytes that are not UTF-8 show as U+FFFD, control characters and the marks
/// that reorder text as escapes (`\n`, `\u{1b}`, `\u{202e}`), so no title can send a terminal
/// an escape sequence or show a name reversed. Past `max_characters` characters the text is cut
/// with "…"; it reads no further than it shows, so a 50 MB title costs nothing.
[[nodiscard]] std::string shown_text(std::string_view text,
                                     std::size_t max_characters = std::string_view::npos);

/// Room `write_shortest` needs: the longest shortest form is 24 characters.
inline constexpr std::size_t shortest_size_max = 32;

/// Writes the shortest text that reads back to the same double, exactly as `std::to_chars`
/// writes it without a precision: `-0`, `0.1`, `1e+300`, `123456789012345680000`; non-finite
/// values as `nan`, `-nan`, `inf`, `-inf`. `out` needs `shortest_size_max` bytes; returns the
/// end of what was written.
char* write_shortest(double value, char* out);
void append_shortest(std::string& out, double value);
/// The shortest form as a text of its own, for messages: "0.4", "-12.5", "nan".
[[nodiscard]] std::string shortest(double value);

}  // namespace zandolo::format_core
