#include "zandolo/tool/shown.hpp"

#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/text_escape.hpp"

namespace zandolo::tool {

namespace {

/// How many of the first `most` bytes of `text` make whole UTF-8 characters.
std::size_t whole_characters(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  while (most > 0 && (static_cast<unsigned char>(text[most]) & 0xC0) == 0x80) --most;
  return most;
}

/// What was cut off the end of a text, said instead of shown.
std::string cut_note(std::size_t size) {
  return "... (" + canvas::group_digits(size) + " bytes in all)";
}

}  // namespace

std::string printable(std::string_view text, std::size_t most) {
  const std::size_t kept = whole_characters(text, most);
  std::string shown = format_core::shown_text(text.substr(0, kept));
  if (kept < text.size()) shown += cut_note(text.size());
  return shown;
}

std::string bounded_line(std::string line) {
  const std::size_t size = line.size();
  const std::size_t kept = whole_characters(line, line_shown_most);
  if (kept == size) return line;
  line.resize(kept);
  return line + cut_note(size);
}

}  // namespace zandolo::tool
