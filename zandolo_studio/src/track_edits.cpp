/*
 * Edits a track's lines, texts, song offset and riders, with undo, redo, selection and clipboard
 * text. An edit method builds a step holding the new values; commit applies it, which swaps those
 * values with the document's, and then stores it or folds it into the open gesture's step. Lines
 * keep their number for as long as they are stored: removal only sets a bit, and new lines are
 * appended. Applying a step also updates the live counts, the selection and the line index, which
 * the hit tests read. Undo must run strictly in reverse, since drawn lines are taken off the end.
 */
#include "zandolo/studio/track_edits.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/track_summary.hpp"
#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_json/error.hpp"
#include "zandolo/format_json/reader.hpp"

namespace zandolo::studio {

using format_core::SceneryLine;
using format_core::SolidLine;
using format_core::Track;

namespace {

// These two index the paired arrays for removed bits, live counts, added ranges and selection.
constexpr std::size_t solid = 0;
constexpr std::size_t scenery = 1;

std::size_t slot(LineSet set) { return set == LineSet::Solid ? solid : scenery; }

std::uint64_t key_of(LineId id) { return (std::uint64_t{slot(id.set)} << 32) | id.number; }

// A number past the end reads as clear, so a bit list may be shorter than the list of lines.
bool bit(const std::vector<std::uint64_t>& bits, std::uint32_t n) {
  return n / 64 < bits.size() && (bits[n / 64] >> (n % 64) & 1u) != 0;
}

// Sets or clears a bit; whether it changed.
bool set_bit(std::vector<std::uint64_t>& bits, std::uint32_t n, bool on) {
  // Clearing a bit that was never stored changes nothing and does not grow the list.
  if (n / 64 >= bits.size()) {
    if (!on) return false;
    bits.resize(n / 64 + 1, 0);
  }
  const std::uint64_t mask = std::uint64_t{1} << (n % 64);
  const bool was = (bits[n / 64] & mask) != 0;
  if (on) {
    bits[n / 64] |= mask;
  } else {
    bits[n / 64] &= ~mask;
  }
  // Callers adjust their counts only on true, which keeps a repeated call from counting twice.
  return was != on;
}

LineFields fields_of(const SolidLine& line) {
  LineFields f;
  f.kind = canvas::solid_kind(line.multiplier);
  f.x1 = line.x1, f.y1 = line.y1, f.x2 = line.x2, f.y2 = line.y2;
  f.multiplier = line.multiplier;
  f.flipped = line.flipped;
  f.left_extended = line.left_extended;
  f.right_extended = line.right_extended;
  f.gravity_well_size = line.gravity_well_size;
  f.width.reset();
  return f;
}

LineFields fields_of(const SceneryLine& line) {
  LineFields f;
  f.kind = canvas::LineKind::Scenery;
  f.x1 = line.x1, f.y1 = line.y1, f.x2 = line.x2, f.y2 = line.y2;
  f.width = line.width;
  return f;
}

// The counterpart of fields_of. The width is dropped, as solid lines have none.
SolidLine solid_of(const LineFields& f) {
  SolidLine line;
  line.x1 = f.x1, line.y1 = f.y1, line.x2 = f.x2, line.y2 = f.y2;
  line.gravity_well_size = f.gravity_well_size;
  // The model knows a standard line only by its multiplier.
  line.multiplier = f.kind == canvas::LineKind::Standard ? 0.0 : f.multiplier;
  line.flipped = f.flipped;
  line.left_extended = f.left_extended;
  line.right_extended = f.right_extended;
  return line;
}

bool accelerating(const SolidLine& line) {
  return canvas::solid_kind(line.multiplier) == canvas::LineKind::Acceleration;
}

SceneryLine scenery_of(const LineFields& f) { return SceneryLine{f.width, f.x1, f.y1, f.x2, f.y2}; }

canvas::IndexedLine indexed(const SolidLine& l, std::uint32_t n) {
  return {l.x1, l.y1, l.x2, l.y2, canvas::solid_kind(l.multiplier), n};
}
canvas::IndexedLine indexed(const SceneryLine& l, std::uint32_t n) {
  return {l.x1, l.y1, l.x2, l.y2, canvas::LineKind::Scenery, n};
}

// The nearest point is found by projecting onto the line and clamping to its ends. For a segment
// from (0, 0) to (10, 0) and the point (13, 4), t is cut from 1.3 to 1 and the distance is 5. A
// segment without length is measured as a point.
double distance_to_segment(canvas::Point p, const canvas::IndexedLine& l) {
  const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0.0 ? std::clamp(((p.x - l.x1) * dx + (p.y - l.y1) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (l.x1 + t * dx), p.y - (l.y1 + t * dy));
}

// Liang-Barsky: whether the segment has a point in the box, edges included.
bool meets_box(const canvas::IndexedLine& l, const canvas::Box& box) {
  double t0 = 0.0, t1 = 1.0;
  return canvas::clip_segment(l.x1, l.y1, l.x2 - l.x1, l.y2 - l.y1,
                              {box.min_x, box.min_y, box.max_x, box.max_y}, t0, t1);
}

std::string count_text(std::size_t n) {
  return canvas::group_digits(n) + (n == 1 ? " line" : " lines");
}

}  // namespace

LineFields new_line(canvas::LineKind kind, canvas::Point a, canvas::Point b,
                    double gravity_well_size) {
  LineFields f;
  f.kind = kind;
  f.x1 = a.x, f.y1 = a.y, f.x2 = b.x, f.y2 = b.y;
  f.gravity_well_size = gravity_well_size;
  // Only acceleration gets a multiplier other than zero, because solid lines are told apart by
  // that value alone when they are read back.
  f.multiplier = kind == canvas::LineKind::Acceleration ? 1.0 : 0.0;
  f.width = kind == canvas::LineKind::Scenery ? std::optional<double>(1.0) : std::nullopt;
  return f;
}

/// Lines drawn since the track was opened, and which lines are gone; the opened ones stay in
/// the track's own lists.
struct TrackEdits::Store {
  // Numbers below this belong to the track's own list, the rest to the added one. With 100 opened
  // lines, number 103 is entry 3 of the added lines. The sizes are fixed at opening, so the
  // track's line lists must not grow or shrink while these edits are in use.
  std::size_t opened[2] = {0, 0};  // the track's list sizes
  std::vector<SolidLine> solid_added;
  std::vector<SceneryLine> scenery_added;
  // A removed line keeps its place and its values, so bringing it back only clears the bit and no
  // other line's number shifts.
  std::vector<std::uint64_t> removed[2];  // a bit per line number
  // Stored lines less the removed ones, kept up to date by apply.
  std::size_t live[2] = {0, 0};
  std::size_t accelerating = 0;  // of the live solid lines

  // Removed lines are included, so this is also the number the next drawn line gets.
  [[nodiscard]] std::size_t size(std::size_t set) const {
    return opened[set] + (set == solid ? solid_added.size() : scenery_added.size());
  }
  [[nodiscard]] bool contains(LineId id) const {
    const std::size_t s = slot(id.set);
    return id.number < size(s) && !bit(removed[s], id.number);
  }
  // The number must be below size; removed lines are reachable too. The reference may point into
  // solid_added, so adding a line can invalidate it.
  SolidLine& solid_line(Track& track, std::uint32_t n) {
    return n < opened[solid] ? track.solid_lines[n] : solid_added[n - opened[solid]];
  }
  const SolidLine& solid_line(const Track& track, std::uint32_t n) const {
    return n < opened[solid] ? track.solid_lines[n] : solid_added[n - opened[solid]];
  }
  SceneryLine& scenery_line(Track& track, std::uint32_t n) {
    return n < opened[scenery] ? track.scenery_lines[n] : scenery_added[n - opened[scenery]];
  }
  const SceneryLine& scenery_line(const Track& track, std::uint32_t n) const {
    return n < opened[scenery] ? track.scenery_lines[n] : scenery_added[n - opened[scenery]];
  }
  // A line that is gone is reported without a value, which tells the index to drop it.
  [[nodiscard]] canvas::LineChange change_of(const Track& track, LineId id) const {
    canvas::LineChange change{id.set == LineSet::Scenery, id.number, std::nullopt};
    if (contains(id)) {
      change.line = id.set == LineSet::Solid ? indexed(solid_line(track, id.number), id.number)
                                             : indexed(scenery_line(track, id.number), id.number);
    }
    return change;
  }
};

// Chooses the label only; what a step does follows from which of its fields are filled.
enum class StepKind : std::uint8_t {
  Draw,
  Erase,
  Delete,
  Cut,
  Move,
  Flip,
  Paste,
  ChangeLine,
  Title,
  Artist,
  Description,
  SongName,
  SongOffset,
  MoveRider,
};

/// One undo step. Every value it holds is the other one: applying the step swaps it with the
/// document's, so undo and redo are the same motion.
struct TrackEdits::Step {
  StepKind kind = StepKind::Draw;
  // Left at zero by most edits, in which case commit works it out. An edit that sets it beforehand
  // keeps its own number.
  std::size_t count = 0;  // distinct lines, for the label
  // A new value before the step is applied, the old one afterwards. A line may appear only once
  // here, or undo would swap it twice.
  std::vector<std::pair<std::uint32_t, SolidLine>> solid_changes;
  std::vector<std::pair<std::uint32_t, SceneryLine>> scenery_changes;
  std::vector<LineId> removed;            // lines the step takes out
  // One first number and a count are enough, because drawn lines are appended without gaps.
  std::uint32_t added_first[2] = {0, 0};  // lines the step draws: numbers from here on
  std::uint32_t added_count[2] = {0, 0};
  // Empty while the step is in force, as the lines then live in the store.
  std::vector<SolidLine> parked_solid;  // the drawn lines while the step is undone
  std::vector<SceneryLine> parked_scenery;
  // Says whether the step has a text and which one. An empty text_other cannot say so, since it
  // stands for a field that is not set.
  std::optional<TrackText> text;
  std::optional<std::string> text_other;
  // A flag of its own, because an absent offset is itself a value to restore.
  bool offset = false;
  std::optional<double> offset_other;
  std::optional<std::size_t> rider;
  format_core::Rider rider_other;

  [[nodiscard]] std::string label() const {
    switch (kind) {
      case StepKind::Draw:
        return count == 1 ? "Draw line" : "Draw " + count_text(count);
      case StepKind::Erase:
        return "Erase " + count_text(count);
      case StepKind::Delete:
        return "Delete " + count_text(count);
      case StepKind::Cut:
        return "Cut " + count_text(count);
      case StepKind::Move:
        return "Move " + count_text(count);
      case StepKind::Flip:
        return "Flip " + count_text(count);
      case StepKind::Paste:
        return "Paste " + count_text(count);
      case StepKind::ChangeLine:
        return "Change line";
      case StepKind::Title:
        return "Change title";
      case StepKind::Artist:
        return "Change artist";
      case StepKind::Description:
        return "Change description";
      case StepKind::SongName:
        return "Change song name";
      case StepKind::SongOffset:
        return "Change song offset";
      case StepKind::MoveRider:
        // Riders are counted from zero inside and from one in the label.
        return "Move rider " + std::to_string(rider.value_or(0) + 1);
    }
    return "Edit";
  }
};

TrackEdits::TrackEdits()
    : store_(std::make_unique<Store>()), index_(std::make_shared<const canvas::LineIndex>()) {}

// The index must have been built from this same track, since its line ids are used as line numbers
// here.
TrackEdits::TrackEdits(const Track& track, canvas::LineIndex index)
    : store_(std::make_unique<Store>()),
      index_(std::make_shared<const canvas::LineIndex>(std::move(index))) {
  store_->opened[solid] = store_->live[solid] = track.solid_lines.size();
  store_->opened[scenery] = store_->live[scenery] = track.scenery_lines.size();
  store_->accelerating = std::size_t(std::ranges::count_if(
      track.solid_lines, [](const SolidLine& line) { return accelerating(line); }));
  // Readers give every solid line the track's one gravity well size.
  if (!track.solid_lines.empty()) gravity_well_size_ = track.solid_lines.front().gravity_well_size;
}

TrackEdits::TrackEdits(TrackEdits&&) noexcept = default;
TrackEdits& TrackEdits::operator=(TrackEdits&&) noexcept = default;
TrackEdits::~TrackEdits() = default;

std::size_t TrackEdits::line_count() const { return store_->live[solid] + store_->live[scenery]; }

std::size_t TrackEdits::line_count(LineSet set) const { return store_->live[slot(set)]; }

canvas::TrackSummary TrackEdits::line_counts() const {
  canvas::TrackSummary counts;
  counts.acceleration_lines = store_->accelerating;
  // Every live solid line that does not accelerate counts as standard.
  counts.standard_lines = store_->live[solid] - store_->accelerating;
  counts.scenery_lines = store_->live[scenery];
  return counts;
}

bool TrackEdits::contains(const Track&, LineId id) const { return store_->contains(id); }

// The id must name a stored line, as nothing is checked here. A removed line still gives its last
// values.
LineFields TrackEdits::line(const Track& track, LineId id) const {
  return id.set == LineSet::Solid ? fields_of(store_->solid_line(track, id.number))
                                  : fields_of(store_->scenery_line(track, id.number));
}

Track TrackEdits::snapshot(const Track& track) const {
  auto builder = format_core::TrackBuilder::details_of(track);
  const Store& s = *store_;
  // Taken on the window's thread when a save starts: on huge pages a million lines copy in a
  // tenth of the time they take on fresh small pages.
  builder.solid_lines.reserve(s.live[solid]);
  // The advice needs the reserved block's address, so it comes after reserve and before the first
  // line is written. Enough is reserved for every live line, so the block does not move later.
  format_core::detail::advise_huge_pages(builder.solid_lines.data(),
                                         s.live[solid] * sizeof(SolidLine));
  for (std::uint32_t n = 0; n < s.size(solid); ++n)
    if (!bit(s.removed[solid], n)) builder.solid_lines.push_back(s.solid_line(track, n));
  builder.scenery_lines.reserve(s.live[scenery]);
  format_core::detail::advise_huge_pages(builder.scenery_lines.data(),
                                         s.live[scenery] * sizeof(SceneryLine));
  for (std::uint32_t n = 0; n < s.size(scenery); ++n)
    if (!bit(s.removed[scenery], n)) builder.scenery_lines.push_back(s.scenery_line(track, n));
  return std::move(builder).build();
}

// ---- Steps

void TrackEdits::apply(Track& track, Step& step, bool forward) {
  Store& s = *store_;
  std::vector<canvas::LineChange> changes;
  // Keeps selected_count_ equal to the bits set.
  const auto deselect = [&](LineId id) {
    if (set_bit(selected_[slot(id.set)], id.number, false)) --selected_count_;
  };
  const auto swap_changes = [&] {
    for (auto& [n, other] : step.solid_changes) {
      SolidLine& line = s.solid_line(track, n);
      // Only live lines are in the accelerating count. The difference of the two tests is -1, 0 or
      // 1, so a standard line turned into an accelerating one adds 1.
      if (s.contains({LineSet::Solid, n}))
        s.accelerating += accelerating(other) - accelerating(line);
      std::swap(line, other);
      // Recorded after the swap, so the index receives the value now in the document.
      changes.push_back(s.change_of(track, {LineSet::Solid, n}));
    }
    for (auto& [n, other] : step.scenery_changes) {
      std::swap(s.scenery_line(track, n), other);
      changes.push_back(s.change_of(track, {LineSet::Scenery, n}));
    }
    if (step.text) {
      std::optional<std::string>* field = nullptr;
      switch (*step.text) {
        case TrackText::Title:
          field = &track.title;
          break;
        case TrackText::Artist:
          field = &track.artist;
          break;
        case TrackText::Description:
          field = &track.description;
          break;
        case TrackText::SongName:
          field = &track.audio_filename;
          break;
      }
      std::swap(*field, step.text_other);
    }
    if (step.offset) std::swap(track.audio_offset, step.offset_other);
    if (step.rider) std::swap(track.riders[*step.rider], step.rider_other);
  };
  // Works in both directions. The bit's own change guards the counts, so a line already in the
  // wanted state is passed over.
  const auto mark_removed = [&](bool on) {
    for (const LineId id : step.removed) {
      if (set_bit(s.removed[slot(id.set)], id.number, on)) {
        s.live[slot(id.set)] += on ? -1 : 1;
        if (id.set == LineSet::Solid && accelerating(s.solid_line(track, id.number)))
          s.accelerating += on ? -1 : 1;
        if (on) deselect(id);
        changes.push_back(s.change_of(track, id));
      }
    }
  };
  if (forward) {
    // Drawn lines come back first: later parts of the step may change or remove them.
    for (const SolidLine& line : step.parked_solid) {
      s.solid_added.push_back(line);
      s.accelerating += accelerating(line);
      changes.push_back(
          s.change_of(track, {LineSet::Solid, static_cast<std::uint32_t>(s.size(solid) - 1)}));
    }
    for (const SceneryLine& line : step.parked_scenery) {
      s.scenery_added.push_back(line);
      changes.push_back(
          s.change_of(track, {LineSet::Scenery, static_cast<std::uint32_t>(s.size(scenery) - 1)}));
    }
    s.live[solid] += step.parked_solid.size();
    s.live[scenery] += step.parked_scenery.size();
    step.parked_solid.clear();
    step.parked_scenery.clear();
    // Swapping needs the lines drawn by this step to be stored already, and removal comes last so
    // the counts go by the final values.
    swap_changes();
    mark_removed(true);
  } else {
    // The reverse of the forward order. The bits of lines this step both drew and removed have to
    // be cleared before those lines leave the store: their numbers are given out again, and a bit
    // left behind would make a new line count as gone.
    mark_removed(false);
    swap_changes();
    // The step's drawn lines are the last ones stored: every later step is undone already.
    const std::size_t solids = step.added_count[solid], sceneries = step.added_count[scenery];
    // Taken from the store as they are now, so a line drawn and then moved in one gesture comes
    // back on redo where the move left it.
    step.parked_solid.assign(s.solid_added.end() - solids, s.solid_added.end());
    for (const SolidLine& line : step.parked_solid) s.accelerating -= accelerating(line);
    s.solid_added.resize(s.solid_added.size() - solids);
    step.parked_scenery.assign(s.scenery_added.end() - sceneries, s.scenery_added.end());
    s.scenery_added.resize(s.scenery_added.size() - sceneries);
    s.live[solid] -= solids;
    s.live[scenery] -= sceneries;
    // These lines are no longer stored, so they are reported as gone by number and cannot be
    // looked up.
    for (std::uint32_t k = 0; k < solids; ++k) {
      const LineId id{LineSet::Solid, step.added_first[solid] + k};
      deselect(id);
      changes.push_back({false, id.number, std::nullopt});
    }
    for (std::uint32_t k = 0; k < sceneries; ++k) {
      const LineId id{LineSet::Scenery, step.added_first[scenery] + k};
      deselect(id);
      changes.push_back({true, id.number, std::nullopt});
    }
  }
  // One call for the whole step means the index is replaced once, however many lines changed.
  push_changes(changes);
}

void TrackEdits::push_changes(std::vector<canvas::LineChange>& changes) {
  if (changes.empty()) return;
  // One change per line: a line drawn and moved in one step reports twice, the last counts.
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return canvas::paint_key(a.scenery, a.id) < canvas::paint_key(b.scenery, b.id);
  });
  std::vector<canvas::LineChange> last;
  last.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i + 1 < changes.size() && changes[i + 1].scenery == changes[i].scenery &&
        changes[i + 1].id == changes[i].id)
      continue;
    last.push_back(changes[i]);
  }
  // The index is replaced, not altered, so whoever still holds the old pointer goes on reading an
  // unchanged index.
  index_ = std::make_shared<const canvas::LineIndex>(index_->edited(last));
}

// Runs `piece` forward and keeps it as a step of its own, or folds it into the gesture's step.
void TrackEdits::commit(Track& track, Step& piece) {
  // Folding needs a step this gesture has already made. Undo and redo close the gesture first, so
  // a fold never meets undone steps.
  const bool fold = gesture_open_ && gesture_has_step_ && done_ > 0;
  if (!fold && done_ < steps_.size()) {
    // Anything undone is gone for good once something new is done.
    steps_.resize(done_);
    // A saved point further on can no longer be reached. Saved after 5 steps, undone to 3, then
    // edited: going forward now leads to a different document.
    if (saved_ && *saved_ > done_) saved_.reset();
  }
  // This comes before the bookkeeping, so from here on the piece holds the old values that undo
  // needs.
  apply(track, piece, true);
  const auto touch = [&](LineId id) { gesture_touched_.insert(key_of(id)); };
  if (!fold) {
    // A piece names each line once (a line changing lists is the one exception, counted ahead).
    if (piece.count == 0)
      piece.count = piece.solid_changes.size() + piece.scenery_changes.size() +
                    piece.removed.size() + piece.added_count[solid] + piece.added_count[scenery];
    // The touched lines matter only while a gesture is open; they tell later pieces which old
    // values the step already has.
    gesture_touched_.clear();
    if (gesture_open_) {
      for (const auto& c : piece.solid_changes) touch({LineSet::Solid, c.first});
      for (const auto& c : piece.scenery_changes) touch({LineSet::Scenery, c.first});
      for (const LineId id : piece.removed) touch(id);
      for (std::size_t s = 0; s < 2; ++s)
        for (std::uint32_t k = 0; k < piece.added_count[s]; ++k)
          touch({s == solid ? LineSet::Solid : LineSet::Scenery, piece.added_first[s] + k});
    }
    steps_.push_back(std::make_unique<Step>(std::move(piece)));
    ++done_;
    // Outside a gesture this is false, so the next edit starts a step of its own.
    gesture_has_step_ = gesture_open_;
    return;
  }
  Step& step = *steps_[done_ - 1];
  // Only a line's first old value is kept. If a drag takes x from 0 to 1 and then to 2, the step
  // holds 0 and the 1 is dropped; undo gives 0, and the swap leaves 2 in the step for redo.
  for (auto& c : piece.solid_changes)
    if (gesture_touched_.insert(key_of({LineSet::Solid, c.first})).second) {
      step.solid_changes.push_back(std::move(c));
      ++step.count;
    }
  for (auto& c : piece.scenery_changes)
    if (gesture_touched_.insert(key_of({LineSet::Scenery, c.first})).second) {
      step.scenery_changes.push_back(std::move(c));
      ++step.count;
    }
  // A removal is recorded even for a line touched before, since undo must bring it back. It adds
  // to the count only if the line is new to the gesture.
  for (const LineId id : piece.removed) {
    step.removed.push_back(id);
    if (gesture_touched_.insert(key_of(id)).second) ++step.count;
  }
  for (std::size_t s = 0; s < 2; ++s) {
    if (piece.added_count[s] == 0) continue;
    // Later pieces append right behind the earlier ones, so the first number stays and only the
    // count grows.
    if (step.added_count[s] == 0) step.added_first[s] = piece.added_first[s];
    step.added_count[s] += piece.added_count[s];
    for (std::uint32_t k = 0; k < piece.added_count[s]; ++k)
      touch({s == solid ? LineSet::Solid : LineSet::Scenery, piece.added_first[s] + k});
    step.count += piece.added_count[s];
  }
}

// The numbers are worked out before anything is stored: they start at the current list sizes and
// count up per list, in the order apply appends. The lines go in as parked ones, so a first draw
// takes the same path as a redo. Ids come back in the order of the input.
std::vector<LineId> TrackEdits::add_lines(Track& track, std::span<const LineFields> lines) {
  Step piece;
  piece.kind = StepKind::Draw;
  std::vector<LineId> ids;
  const Store& s = *store_;
  piece.added_first[solid] = static_cast<std::uint32_t>(s.size(solid));
  piece.added_first[scenery] = static_cast<std::uint32_t>(s.size(scenery));
  for (const LineFields& f : lines) {
    if (f.kind == canvas::LineKind::Scenery) {
      ids.push_back({LineSet::Scenery, piece.added_first[scenery] + piece.added_count[scenery]++});
      piece.parked_scenery.push_back(scenery_of(f));
    } else {
      ids.push_back({LineSet::Solid, piece.added_first[solid] + piece.added_count[solid]++});
      piece.parked_solid.push_back(solid_of(f));
    }
  }
  // No lines, no step, so undo is not left with an empty entry.
  if (ids.empty()) return ids;
  commit(track, piece);
  return ids;
}

std::vector<LineId> TrackEdits::paste_lines(Track& track, std::span<const LineFields> lines) {
  const bool was_open = gesture_open_;
  auto ids = add_lines(track, lines);
  // Inside an open gesture the step may hold other edits as well, so its label is left alone.
  if (!ids.empty() && !was_open) steps_[done_ - 1]->kind = StepKind::Paste;
  return ids;
}

// A verb other than "Delete" or "Cut" is treated as erasing.
bool TrackEdits::remove_lines(Track& track, std::span<const LineId> ids, std::string_view verb) {
  Step piece;
  piece.kind = verb == "Delete" ? StepKind::Delete
               : verb == "Cut"  ? StepKind::Cut
                                : StepKind::Erase;
  for (const LineId id : ids)
    if (store_->contains(id)) piece.removed.push_back(id);
  // Duplicates would make the label count too many lines, and sorting puts them next to each other
  // for unique.
  std::sort(piece.removed.begin(), piece.removed.end());
  piece.removed.erase(std::unique(piece.removed.begin(), piece.removed.end()), piece.removed.end());
  // Returning here keeps the undone steps available for redo, which commit would throw away.
  if (piece.removed.empty()) return false;
  commit(track, piece);
  return true;
}

namespace {

// Each line once, in order: a step must never swap one line's value twice.
std::vector<LineId> distinct(std::span<const LineId> ids) {
  std::vector<LineId> out(ids.begin(), ids.end());
  // A list already in order is spared the sort.
  if (!std::ranges::is_sorted(out)) std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// The moved lines are built as copies, and the document changes only when commit swaps them in.
// Ids of lines that are gone are skipped; false means none were left and no step was made. A zero
// move still makes a step.
bool TrackEdits::move_lines(Track& track, std::span<const LineId> ids, double dx, double dy) {
  Step piece;
  piece.kind = StepKind::Move;
  for (const LineId id : distinct(ids)) {
    if (!store_->contains(id)) continue;
    if (id.set == LineSet::Solid) {
      SolidLine line = store_->solid_line(track, id.number);
      line.x1 += dx, line.y1 += dy, line.x2 += dx, line.y2 += dy;
      piece.solid_changes.emplace_back(id.number, line);
    } else {
      SceneryLine line = store_->scenery_line(track, id.number);
      line.x1 += dx, line.y1 += dy, line.x2 += dx, line.y2 += dy;
      piece.scenery_changes.emplace_back(id.number, line);
    }
  }
  if (piece.solid_changes.empty() && piece.scenery_changes.empty()) return false;
  commit(track, piece);
  return true;
}

bool TrackEdits::flip_lines(Track& track, std::span<const LineId> ids) {
  Step piece;
  piece.kind = StepKind::Flip;
  for (const LineId id : distinct(ids)) {
    // Scenery lines have no flipped side, so a mixed selection flips only its solid lines.
    if (id.set != LineSet::Solid || !store_->contains(id)) continue;
    SolidLine line = store_->solid_line(track, id.number);
    line.flipped = !line.flipped;
    piece.solid_changes.emplace_back(id.number, line);
  }
  if (piece.solid_changes.empty()) return false;
  commit(track, piece);
  return true;
}

// Returns the id the line has afterwards, which is a new one if it changed between solid and
// scenery, so callers must go on with the result. No value means the line was already gone.
std::optional<LineId> TrackEdits::set_line(Track& track, LineId id, const LineFields& fields) {
  if (!store_->contains(id)) return std::nullopt;
  const bool to_scenery = fields.kind == canvas::LineKind::Scenery;
  Step piece;
  piece.kind = StepKind::ChangeLine;
  // Set ahead because a line changing lists is one removal and one drawing, which commit would
  // count as two lines.
  piece.count = 1;
  LineId after = id;
  if (to_scenery == (id.set == LineSet::Scenery)) {
    if (to_scenery) {
      const SceneryLine line = scenery_of(fields);
      if (line == store_->scenery_line(track, id.number)) return id;
      piece.scenery_changes.emplace_back(id.number, line);
    } else {
      const SolidLine line = solid_of(fields);
      // Compared in the stored form, so fields that a solid line does not keep cannot cause a
      // step.
      if (line == store_->solid_line(track, id.number)) return id;
      piece.solid_changes.emplace_back(id.number, line);
    }
  } else {
    // A line changing lists leaves its place and goes to the end of the other list.
    piece.removed.push_back(id);
    const std::size_t s = to_scenery ? scenery : solid;
    piece.added_first[s] = static_cast<std::uint32_t>(store_->size(s));
    piece.added_count[s] = 1;
    after = {to_scenery ? LineSet::Scenery : LineSet::Solid, piece.added_first[s]};
    if (to_scenery) {
      piece.parked_scenery.push_back(scenery_of(fields));
    } else {
      piece.parked_solid.push_back(solid_of(fields));
    }
  }
  // Asked before commit, because removing the old line also clears its selection.
  const bool selected = is_selected(id);
  commit(track, piece);
  if (selected && after != id) select(std::span(&after, 1), SelectMode::Add);
  return after;
}

// Passing no text unsets the field, which differs from setting an empty one. Nothing is recorded
// if the value is the same.
bool TrackEdits::set_text(Track& track, TrackText which, std::optional<std::string> text) {
  const std::optional<std::string>* field = nullptr;
  StepKind kind = StepKind::Title;
  switch (which) {
    case TrackText::Title:
      field = &track.title, kind = StepKind::Title;
      break;
    case TrackText::Artist:
      field = &track.artist, kind = StepKind::Artist;
      break;
    case TrackText::Description:
      field = &track.description, kind = StepKind::Description;
      break;
    case TrackText::SongName:
      field = &track.audio_filename, kind = StepKind::SongName;
      break;
  }
  if (*field == text) return false;
  Step piece;
  piece.kind = kind;
  piece.text = which;
  piece.text_other = std::move(text);
  commit(track, piece);
  return true;
}

bool TrackEdits::set_audio_offset(Track& track, std::optional<double> offset) {
  // Compares the bits, not the numbers: 0.0 and -0.0 count as different, and a NaN equals the same
  // NaN. An ordinary comparison would miss the first change and make a new step for the second
  // each time.
  const auto same = [](const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() &&
           (!a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b));
  };
  if (same(track.audio_offset, offset)) return false;
  Step piece;
  piece.kind = StepKind::SongOffset;
  piece.offset = true;
  piece.offset_other = offset;
  commit(track, piece);
  return true;
}

// The step holds the whole rider, though only the start position differs. False means the rider
// does not exist or is already there.
bool TrackEdits::move_rider(Track& track, std::size_t rider, format_core::Vec2 start) {
  if (rider >= track.riders.size()) return false;
  format_core::Rider moved = track.riders[rider];
  if (moved.start_position == start) return false;
  moved.start_position = start;
  Step piece;
  piece.kind = StepKind::MoveRider;
  piece.rider = rider;
  piece.rider_other = moved;
  // The document is changed directly, without a further commit. The swap on undo then moves the
  // latest position into the step, ready for redo.
  if (gesture_open_ && gesture_has_step_ && done_ > 0 && steps_[done_ - 1]->rider == rider) {
    // A drag of the marker: the step keeps the start from before the drag.
    track.riders[rider] = moved;
    return true;
  }
  commit(track, piece);
  return true;
}

// No step is made yet; the first edit does that, so a gesture without edits leaves nothing to
// undo.
void TrackEdits::begin_gesture() {
  gesture_open_ = true;
  gesture_has_step_ = false;
  gesture_touched_.clear();
}

void TrackEdits::end_gesture() {
  gesture_open_ = false;
  gesture_has_step_ = false;
  gesture_touched_.clear();
}

std::optional<std::string> TrackEdits::undo_label() const {
  if (!can_undo()) return std::nullopt;
  // done_ is the number of steps in force, so the last of them is the one to undo and
  // steps_[done_] is the next to redo.
  return steps_[done_ - 1]->label();
}

std::optional<std::string> TrackEdits::redo_label() const {
  if (!can_redo()) return std::nullopt;
  return steps_[done_]->label();
}

bool TrackEdits::undo(Track& track) {
  // Closing the gesture keeps a later edit from being folded into whatever step is then on top.
  end_gesture();
  if (!can_undo()) return false;
  --done_;
  apply(track, *steps_[done_], false);
  return true;
}

bool TrackEdits::redo(Track& track) {
  end_gesture();
  if (!can_redo()) return false;
  apply(track, *steps_[done_], true);
  // Undo lowers the count before using it and redo raises it afterwards, so both reach the same
  // step.
  ++done_;
  return true;
}

// ---- Selection

void TrackEdits::select(std::span<const LineId> ids, SelectMode mode) {
  if (mode == SelectMode::Replace) clear_selection();
  for (const LineId id : ids) {
    // Lines that are gone are never selected, whatever the mode.
    if (!store_->contains(id)) continue;
    auto& bits = selected_[slot(id.set)];
    bool on = true;
    if (mode == SelectMode::Remove) on = false;
    if (mode == SelectMode::Toggle) on = !bit(bits, id.number);
    // The count moves only if the bit did, so selecting a line twice counts once. With Toggle, an
    // id given twice ends as it began.
    if (set_bit(bits, id.number, on)) selected_count_ += on ? 1 : -1;
  }
}

void TrackEdits::select_all(const Track&) {
  selected_count_ = 0;
  for (std::size_t s = 0; s < 2; ++s) {
    const std::size_t n = store_->size(s);
    auto& bits = selected_[s];
    // Whole words are filled first and corrected afterwards. For 70 lines that is two words, and
    // the second must be cut to its lowest 6 bits or lines that do not exist would be selected.
    bits.assign((n + 63) / 64, ~std::uint64_t{0});
    if (n % 64 != 0) bits.back() = (std::uint64_t{1} << (n % 64)) - 1;
    const auto& removed = store_->removed[s];
    // The removed list may be shorter than the selection, as it grows only when a line is removed;
    // beyond its end nothing is gone.
    for (std::size_t w = 0; w < bits.size() && w < removed.size(); ++w) bits[w] &= ~removed[w];
    for (const std::uint64_t w : bits) selected_count_ += std::popcount(w);
  }
}

void TrackEdits::clear_selection() {
  selected_[solid].clear();
  selected_[scenery].clear();
  selected_count_ = 0;
}

bool TrackEdits::is_selected(LineId id) const { return bit(selected_[slot(id.set)], id.number); }

std::vector<LineId> TrackEdits::selection() const {
  std::vector<LineId> ids;
  ids.reserve(selected_count_);
  for (std::size_t s = 0; s < 2; ++s) {
    const auto& bits = selected_[s];
    for (std::size_t w = 0; w < bits.size(); ++w)
      for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
        ids.push_back({s == solid ? LineSet::Solid : LineSet::Scenery,
                       static_cast<std::uint32_t>(w * 64 + std::countr_zero(b))});
  }
  return ids;
}

SelectionSummary TrackEdits::selection_summary(const Track& track) const {
  SelectionSummary summary;
  const auto widen = [&](double x, double y) {
    // A coordinate that is not finite would spoil the bounds, so that end is left out. The line is
    // still counted.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!summary.bounds) {
      summary.bounds = canvas::Box{x, y, x, y};
      return;
    }
    canvas::Box& b = *summary.bounds;
    b = {std::min(b.min_x, x), std::min(b.min_y, y), std::max(b.max_x, x), std::max(b.max_y, y)};
  };
  for (const LineId id : selection()) {
    const LineFields f = line(track, id);
    switch (f.kind) {
      case canvas::LineKind::Standard:
        ++summary.standard_lines;
        break;
      case canvas::LineKind::Acceleration:
        ++summary.acceleration_lines;
        break;
      case canvas::LineKind::Scenery:
        ++summary.scenery_lines;
        break;
    }
    widen(f.x1, f.y1);
    widen(f.x2, f.y2);
    // The id and fields are filled for the first line and dropped at the second, so they remain
    // only when exactly one line is selected.
    if (summary.total() == 1) {
      summary.only = id;
      summary.fields = f;
    } else {
      summary.only.reset();
      summary.fields.reset();
    }
  }
  return summary;
}

// ---- Queries

std::optional<LineId> TrackEdits::id_of(const canvas::IndexedLine& line) const {
  return LineId{line.kind == canvas::LineKind::Scenery ? LineSet::Scenery : LineSet::Solid,
                line.id};
}

// The radius is in track units, like the line coordinates. Lines exactly at the radius still
// count.
std::optional<LineId> TrackEdits::hit_test(canvas::Point at, double radius) const {
  std::optional<LineId> best;
  // Starting at the radius makes one comparison serve both as the cut-off and as the search for
  // the nearest.
  double best_distance = radius;
  std::vector<std::uint32_t> scratch;
  const canvas::Box box{at.x - radius, at.y - radius, at.x + radius, at.y + radius};
  index_->for_each_candidate(box, scratch, [&](const canvas::IndexedLine& line) {
    // Later lines are painted on top: on a tie the one the user sees wins.
    const double d = distance_to_segment(at, line);
    if (d <= best_distance) {
      best_distance = d;
      best = id_of(line);
    }
  });
  return best;
}

std::vector<LineId> TrackEdits::lines_in_box(canvas::Box box) const {
  std::vector<LineId> ids;
  std::vector<std::uint32_t> scratch;
  index_->for_each_candidate(box, scratch, [&](const canvas::IndexedLine& line) {
    // The index offers candidates for the box; this test decides whether the segment really
    // reaches it.
    if (meets_box(line, box)) ids.push_back(*id_of(line));
  });
  return ids;
}

// Measured to the nearest point of the segment, so a long line passing through the circle counts
// even with both ends outside.
std::vector<LineId> TrackEdits::lines_in_circle(canvas::Point centre, double radius) const {
  std::vector<LineId> ids;
  std::vector<std::uint32_t> scratch;
  const canvas::Box box{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
  index_->for_each_candidate(box, scratch, [&](const canvas::IndexedLine& line) {
    if (distance_to_segment(centre, line) <= radius) ids.push_back(*id_of(line));
  });
  return ids;
}

// Gives the nearest line end within the radius, leaving out lines listed in except, or no value if
// there is none.
std::optional<canvas::Point> TrackEdits::snap_to_line_end(canvas::Point at, double radius,
                                                          std::span<const LineId> except) const {
  std::optional<canvas::Point> best;
  double best_distance = radius;
  std::vector<std::uint32_t> scratch;
  const canvas::Box box{at.x - radius, at.y - radius, at.x + radius, at.y + radius};
  index_->for_each_candidate(box, scratch, [&](const canvas::IndexedLine& line) {
    if (std::ranges::find(except, *id_of(line)) != except.end()) return;
    for (const canvas::Point end : {canvas::Point{line.x1, line.y1}, {line.x2, line.y2}}) {
      const double d = std::hypot(end.x - at.x, end.y - at.y);
      if (d <= best_distance) {
        best_distance = d;
        best = end;
      }
    }
  });
  return best;
}

// ---- Index upkeep

bool TrackEdits::index_wants_rebuild() const { return index_->wants_rebuild(); }

// Edits replace index_, so the current index may have moved on from the source the fresh one was
// made from. All three are passed so that those edits are not lost by simply swapping in the fresh
// index.
void TrackEdits::index_rebuilt(const std::shared_ptr<const canvas::LineIndex>& source,
                               canvas::LineIndex fresh) {
  index_ = std::make_shared<const canvas::LineIndex>(
      canvas::LineIndex::rebased(fresh, *source, *index_));
}

// ---- Clipboard

namespace {

void put_number(std::string& out, double value) {
  // to_chars writes the shortest text that reads back as the same double and ignores the locale.
  // That takes at most 24 characters, so the buffer is never too small.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

std::string lines_to_json(std::span<const LineFields> lines) {
  std::string out = "{\"version\":\"6.2\",\"lines\":[";
  std::size_t id = 0;
  for (const LineFields& f : lines) {
    // JSON has no way to write NaN or infinity, so a line with such an end is left out.
    if (!std::isfinite(f.x1) || !std::isfinite(f.y1) || !std::isfinite(f.x2) ||
        !std::isfinite(f.y2))
      continue;
    // The id counts written lines, not input lines, so a skipped line leaves neither a gap nor a
    // stray comma: of three lines with the second skipped, the others get 0 and 1.
    if (id > 0) out += ',';
    out += "{\"id\":" + std::to_string(id++);
    const bool is_scenery = f.kind == canvas::LineKind::Scenery;
    const bool standard = f.kind == canvas::LineKind::Standard;
    out += is_scenery ? ",\"type\":2" : standard ? ",\"type\":0" : ",\"type\":1";
    const std::pair<const char*, double> ends[] = {
        {",\"x1\":", f.x1}, {",\"y1\":", f.y1}, {",\"x2\":", f.x2}, {",\"y2\":", f.y2}};
    for (const auto& [key, value] : ends) {
      out += key;
      put_number(out, value);
    }
    if (is_scenery) {
      if (f.width && std::isfinite(*f.width)) {
        out += ",\"width\":";
        put_number(out, *f.width);
      }
    } else {
      out += f.flipped ? ",\"flipped\":true" : ",\"flipped\":false";
      out += f.left_extended ? ",\"leftExtended\":true" : ",\"leftExtended\":false";
      out += f.right_extended ? ",\"rightExtended\":true" : ",\"rightExtended\":false";
      // A standard line is known by its type, so its multiplier is not written.
      if (!standard && std::isfinite(f.multiplier)) {
        out += ",\"multiplier\":";
        put_number(out, f.multiplier);
      }
    }
    out += '}';
  }
  out += "]}";
  return out;
}

// Takes either a whole track object or a bare array of lines. The result lists solid lines before
// scenery, whatever their order in the text.
std::expected<std::vector<LineFields>, std::string> lines_from_json(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::unexpected("the clipboard holds no text");
  std::string wrapped;
  if (text[start] == '[') {
    wrapped = "{\"version\":\"6.2\",\"lines\":";
    wrapped += text;
    wrapped += "}";
    // The view now points into wrapped, which therefore has to live until the reader is done.
    text = wrapped;
  } else if (text[start] != '{') {
    return std::unexpected("the clipboard holds no lines");
  }
  auto track = format_json::reader::read(std::as_bytes(std::span(text.data(), text.size())));
  if (!track)
    return std::unexpected("the clipboard holds no lines: " +
                           format_json::debug_form(track.error()));
  std::vector<LineFields> lines;
  lines.reserve(track->solid_lines.size() + track->scenery_lines.size());
  for (const SolidLine& line : track->solid_lines) lines.push_back(fields_of(line));
  for (const SceneryLine& line : track->scenery_lines) lines.push_back(fields_of(line));
  if (lines.empty()) return std::unexpected("the clipboard holds no lines");
  return lines;
}

// Moves the lines together so that the middle of their bounds lands on the given point. Bounds
// from (0, 0) to (10, 4) placed at (20, 20) move by 15 and 18.
std::vector<LineFields> placed_at(std::vector<LineFields> lines, canvas::Point at) {
  std::optional<canvas::Box> box;
  for (const LineFields& f : lines) {
    for (const canvas::Point p : {canvas::Point{f.x1, f.y1}, {f.x2, f.y2}}) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      if (!box) box = canvas::Box{p.x, p.y, p.x, p.y};
      box = canvas::Box{std::min(box->min_x, p.x), std::min(box->min_y, p.y),
                        std::max(box->max_x, p.x), std::max(box->max_y, p.y)};
    }
  }
  // Without a finite end there is no middle to move, so the lines come back as they were.
  if (!box) return lines;
  // Halving each side before adding keeps very large coordinates from overflowing to infinity.
  const double dx = at.x - (box->min_x * 0.5 + box->max_x * 0.5);
  const double dy = at.y - (box->min_y * 0.5 + box->max_y * 0.5);
  for (LineFields& f : lines) {
    f.x1 += dx, f.y1 += dy, f.x2 += dx, f.y2 += dy;
  }
  return lines;
}

}  // namespace zandolo::studio
