#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zandolo::tool {

// How much of a text from a file a line shows: a 50 MB title is a fault to report, not to print.
inline constexpr std::size_t text_shown_most = 200;
inline constexpr std::size_t line_shown_most = 1000;

/// A track's text, or a file name from the shell, as a terminal shows it: escaped as the studio
/// shows texts, so a title holding `ESC ]0;...BEL` cannot retitle the terminal, and past `most`
/// bytes cut short with how long it was.
[[nodiscard]] std::string printable(std::string_view text, std::size_t most = text_shown_most);

/// An error line, already escaped, cut short when a long text from the file is quoted in it.
[[nodiscard]] std::string bounded_line(std::string line);

}  // namespace zandolo::tool
