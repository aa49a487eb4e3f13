#pragma once

// The lines of a "lines" or "linesArray" list, a piece at a time, for the quick read of
// well-formed files. A piece is whole elements of the list and the commas between them. The
// parser takes only what it reads exactly as the full reader would, and refuses everything else
// (an unknown key, a null where a value is needed, a type past 2, a number it would have to
// round differently): the full reader then decides. Built for one instruction set of its own,
// so it runs only where `runs_here` says so; its records hold plain values only.

#include <cstddef>
#include <cstdint>

namespace zandolo::format_json::fast_lines {

/// A `FaultyBool` as found: absent, a bool, or a number 0 to 255.
struct Flag {
  enum class State : std::uint8_t { Absent, Bool, Number };
  State state = State::Absent;
  std::uint8_t value = 0;
};

/// An object-form line; absent optional keys keep has_* false.
struct ObjectLine {
  std::uint32_t id = 0;
  std::uint8_t type = 0;
  bool has_extended = false;
  std::uint8_t extended = 0;
  bool has_multiplier = false;
  bool has_width = false;
  Flag flipped;
  Flag left_extended;
  Flag right_extended;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double multiplier = 0;
  double width = 0;
};

/// A compact line of kind 0, 1 or 2; a scenery line's id is checked and dropped.
struct CompactLine {
  std::uint8_t kind = 0;
  std::uint8_t extension_bits = 0;
  bool flipped = false;
  std::uint32_t id = 0;
  std::uint32_t multiplier = 1;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

/// Whether this processor has the instructions the parser was built for (defined apart from
/// the parser, in code built for any processor).
[[nodiscard]] bool runs_here();

/// The most elements a piece of `bytes` can hold: each takes more than this many bytes.
inline constexpr std::size_t smallest_object_line = 45;
inline constexpr std::size_t smallest_compact_line = 12;

/// Bytes a piece's buffer holds past its closing bracket, for the parser to read over.
inline constexpr std::size_t piece_padding = 64;

/// One per thread; keeps its memory from piece to piece.
class PieceParser {
 public:
  PieceParser();
  ~PieceParser();
  PieceParser(const PieceParser&) = delete;
  PieceParser& operator=(const PieceParser&) = delete;

  /// Reads the elements of a piece into `out`, which has room for length / smallest_*_line + 1
  /// records; the count read, or -1 when the piece is refused. The piece is read where it
  /// stands: `text` is "[", the elements and the commas between them, then "]", `length` bytes
  /// in all, followed by `piece_padding` bytes that are the caller's to have written.
  [[nodiscard]] std::ptrdiff_t objects(const char* text, std::size_t length, ObjectLine* out);
  [[nodiscard]] std::ptrdiff_t compact(const char* text, std::size_t length, CompactLine* out);

 private:
  struct State;
  bool load(const char* text, std::size_t length);
  State* state_;
};

}  // namespace zandolo::format_json::fast_lines
