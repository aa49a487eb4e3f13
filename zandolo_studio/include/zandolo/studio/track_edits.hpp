#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/viewport.hpp"
#include "zandolo/format_core/track.hpp"

/// Editing a track: lines with stable identities, the edit history and the queries the tools
/// need. No toolkit here; the Application drives it and the window only maps input to it.
namespace zandolo::studio {

/// Which of the track's two line lists a line lives in.
enum class LineSet : std::uint8_t { Solid, Scenery };

/// A line's identity while the document is open: its list and its place in that list as the
/// track was opened, new lines numbered on from the end. Never reused while the history can
/// bring the line back; the document's order of each list is the order of the numbers.
struct LineId {
  LineSet set = LineSet::Solid;
  std::uint32_t number = 0;
  auto operator<=>(const LineId&) const = default;
};

/// Every field of a line the editor shows, whatever its kind. `kind` decides which of the rest
/// count: a standard line's multiplier is 0.0, an acceleration line's is anything else; the
/// flags and the gravity well belong to solid lines, the width to scenery lines.
struct LineFields {
  canvas::LineKind kind = canvas::LineKind::Standard;
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  double multiplier = 0.0;
  bool flipped = false;
  bool left_extended = false;
  bool right_extended = false;
  double gravity_well_size = 10.0;
  std::optional<double> width = 1.0;
  bool operator==(const LineFields&) const = default;
};

/// A new line as the tools draw it: unflipped, no extensions, the track's gravity well size,
/// multiplier 1.0 for acceleration lines, width 1.0 for scenery lines.
[[nodiscard]] LineFields new_line(canvas::LineKind kind, canvas::Point a, canvas::Point b,
                                  double gravity_well_size);

/// The track's texts an edit can change.
enum class TrackText : std::uint8_t { Title, Artist, Description, SongName };

/// How `select` combines the lines it is given with the selection.
enum class SelectMode : std::uint8_t {
  Replace,  ///< the given lines become the selection
  Add,      ///< added to it
  Toggle,   ///< each given line flips in or out (Shift+click)
  Remove,   ///< taken out of it
};

/// What the inspector tells about the selection.
struct SelectionSummary {
  std::size_t standard_lines = 0;
  std::size_t acceleration_lines = 0;
  std::size_t scenery_lines = 0;
  std::optional<canvas::Box> bounds;  ///< around the selected lines' finite ends
  std::optional<LineId> only;         ///< the line, when exactly one is selected
  std::optional<LineFields> fields;   ///< its fields
  [[nodiscard]] std::size_t total() const {
    return standard_lines + acceleration_lines + scenery_lines;
  }
  bool operator==(const SelectionSummary&) const = default;
};

/// The edits of one open track, beside the track itself (the document state's `track`).
///
/// The track's line lists are the stores of the lines by number: every line opened or drawn
/// keeps its place there, a removed line stays stored (marked), and lines drawn after the load
/// are kept here beside it, so a million-line track is never copied or shifted by an edit.
/// Fields change in place. `snapshot` gives the track as a save writes it.
///
/// Every edit is one step of the history, or part of the open gesture (see `begin_gesture`).
/// A step keeps only what it touched: line numbers and the other value of each changed field,
/// so undo and redo swap values back and forth and give the very same bits.
///
/// Each edit also yields the changes for the canvas's line index (`line_index`), which frames
/// share read-only.
class TrackEdits {
 public:
  /// Edits of the empty track.
  TrackEdits();
  /// Edits of `track` as just opened: nothing changed, nothing selected, no history, saved.
  /// `index` is the track's drawable lines (built on a worker for a big track, or without a
  /// grid until one comes, see `LineIndex::without_grid`).
  TrackEdits(const format_core::Track& track, canvas::LineIndex index);

  TrackEdits(TrackEdits&&) noexcept;
  TrackEdits& operator=(TrackEdits&&) noexcept;
  TrackEdits(const TrackEdits&) = delete;
  TrackEdits& operator=(const TrackEdits&) = delete;
  ~TrackEdits();

  // ---- Reading the document

  /// Lines of the document now, both lists.
  [[nodiscard]] std::size_t line_count() const;
  [[nodiscard]] std::size_t line_count(LineSet set) const;
  /// The document's lines counted by kind, kept as each edit goes; no bounds (see
  /// `LineIndex::bounds`).
  [[nodiscard]] canvas::TrackSummary line_counts() const;
  /// Whether the line is in the document now (not removed, not undone).
  [[nodiscard]] bool contains(const format_core::Track& track, LineId id) const;
  /// A line's fields; the line must be in the document.
  [[nodiscard]] LineFields line(const format_core::Track& track, LineId id) const;
  /// The gravity well size new solid lines get: the track's (its first line's), else 10.
  [[nodiscard]] double gravity_well_size() const { return gravity_well_size_; }
  /// The track as a save would write it now: each list in the document's order. Copies every
  /// line once.
  [[nodiscard]] format_core::Track snapshot(const format_core::Track& track) const;
  /// The drawable lines now, shared with frames; replaced (never changed) by each edit.
  [[nodiscard]] const std::shared_ptr<const canvas::LineIndex>& line_index() const {
    return index_;
  }

  // ---- Edits. Each returns false, and changes nothing, when there is nothing to do.

  /// Adds lines at the end of their lists as one step ("Draw line", "Draw 12 lines").
  std::vector<LineId> add_lines(format_core::Track& track, std::span<const LineFields> lines);
  /// Removes lines as one step, labelled "<verb> 3 lines" with `verb` one of "Erase",
  /// "Delete", "Cut". Lines not in the document are skipped.
  bool remove_lines(format_core::Track& track, std::span<const LineId> ids, std::string_view verb);
  /// Moves lines by (dx, dy) track units: "Move 12 lines".
  bool move_lines(format_core::Track& track, std::span<const LineId> ids, double dx, double dy);
  /// Flips solid lines (scenery lines have no side): "Flip 2 lines".
  bool flip_lines(format_core::Track& track, std::span<const LineId> ids);
  /// Sets every field of one line: "Change line". A change between solid and scenery moves the
  /// line to the end of the other list; the returned id is the line's id afterwards.
  std::optional<LineId> set_line(format_core::Track& track, LineId id, const LineFields& fields);
  /// Pastes lines as one step: "Paste 4 lines".
  std::vector<LineId> paste_lines(format_core::Track& track, std::span<const LineFields> lines);
  /// "Change title", "Change artist", "Change description", "Change song name"; absent clears.
  bool set_text(format_core::Track& track, TrackText which, std::optional<std::string> text);
  /// "Change song offset".
  bool set_audio_offset(format_core::Track& track, std::optional<double> offset);
  /// Moves rider `rider` (from 0)'s start: "Move rider 1" names it from 1.
  bool move_rider(format_core::Track& track, std::size_t rider, format_core::Vec2 start);

  /// A drag: every edit until `end_gesture` joins one step (one eraser drag, one pencil
  /// stroke, one move of the selection), labelled by its first edit with the lines counted
  /// once: "Erase 17 lines". A gesture that changed nothing leaves no step.
  void begin_gesture();
  void end_gesture();
  [[nodiscard]] bool in_gesture() const { return gesture_open_; }

  // ---- History

  [[nodiscard]] bool can_undo() const { return done_ > 0; }
  [[nodiscard]] bool can_redo() const { return done_ < steps_.size(); }
  /// What Undo and Redo would do, for the menu: "Erase 3 lines"; absent when nothing.
  [[nodiscard]] std::optional<std::string> undo_label() const;
  [[nodiscard]] std::optional<std::string> redo_label() const;
  bool undo(format_core::Track& track);
  bool redo(format_core::Track& track);
  /// The document differs from what its file holds (the last `mark_saved`, or the load).
  [[nodiscard]] bool modified() const { return saved_ != done_; }
  /// The document as it is now is what its file holds.
  void mark_saved() { saved_ = done_; }
  /// How many steps the history holds, done and undone.
  [[nodiscard]] std::size_t history_size() const { return steps_.size(); }

  // ---- Selection (not part of the history; lines that leave the document leave it too)

  void select(std::span<const LineId> ids, SelectMode mode);
  void select_all(const format_core::Track& track);
  void clear_selection();
  [[nodiscard]] bool is_selected(LineId id) const;
  [[nodiscard]] std::size_t selected_count() const { return selected_count_; }
  /// The selected lines in document order.
  [[nodiscard]] std::vector<LineId> selection() const;
  [[nodiscard]] SelectionSummary selection_summary(const format_core::Track& track) const;

  // ---- Queries, in track units, through the line index

  /// The line nearest `at` whose centre line passes within `radius`; the top one on a tie.
  [[nodiscard]] std::optional<LineId> hit_test(canvas::Point at, double radius) const;
  /// Every line meeting the box (the rubber band), in document order.
  [[nodiscard]] std::vector<LineId> lines_in_box(canvas::Box box) const;
  /// Every line passing within `radius` of `centre` (the eraser), in document order.
  [[nodiscard]] std::vector<LineId> lines_in_circle(canvas::Point centre, double radius) const;
  /// The line end nearest `at` within `radius`, lines in `except` left out.
  [[nodiscard]] std::optional<canvas::Point> snap_to_line_end(
      canvas::Point at, double radius, std::span<const LineId> except = {}) const;

  // ---- The line index's upkeep

  /// A fresh grid is worth building from `line_index()` on a worker (see LineIndex::rebuilt).
  [[nodiscard]] bool index_wants_rebuild() const;
  /// A grid built from `source` (an earlier `line_index()`) is ready: later edits move onto it.
  void index_rebuilt(const std::shared_ptr<const canvas::LineIndex>& source,
                     canvas::LineIndex fresh);

 private:
  struct Step;
  struct Store;
  void commit(format_core::Track& track, Step& piece);
  void apply(format_core::Track& track, Step& step, bool forward);
  void push_changes(std::vector<canvas::LineChange>& changes);
  [[nodiscard]] std::optional<LineId> id_of(const canvas::IndexedLine& line) const;

  std::unique_ptr<Store> store_;
  std::vector<std::unique_ptr<Step>> steps_;
  std::size_t done_ = 0;
  std::optional<std::size_t> saved_ = 0;
  bool gesture_open_ = false;
  bool gesture_has_step_ = false;
  std::unordered_set<std::uint64_t> gesture_touched_;
  double gravity_well_size_ = 10.0;
  std::vector<std::uint64_t> selected_[2];  // a bit per line number, per list
  std::size_t selected_count_ = 0;
  std::shared_ptr<const canvas::LineIndex> index_;

  friend struct TrackEditsAccess;
};

/// Selected lines as JSON text in the browser edition's line form, for the clipboard: a track
/// object whose "lines" hold each line as {"id","type" (0 standard, 1 acceleration, 2 scenery),
/// "x1","y1","x2","y2", "flipped","leftExtended","rightExtended", "multiplier" | "width"}.
/// Lines with an end that JSON cannot hold (NaN, infinite) are left out.
[[nodiscard]] std::string lines_to_json(std::span<const LineFields> lines);

/// Lines read back from clipboard text: such a track object, any JSON track, or a bare array of
/// line objects. Why the text is no track otherwise, in one line.
[[nodiscard]] std::expected<std::vector<LineFields>, std::string> lines_from_json(
    std::string_view text);

/// `lines` moved so the centre of their box lands on `at`.
[[nodiscard]] std::vector<LineFields> placed_at(std::vector<LineFields> lines, canvas::Point at);

}  // namespace zandolo::studio
