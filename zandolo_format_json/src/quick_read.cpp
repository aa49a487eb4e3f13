#include <cpuid.h>
#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fast_lines.hpp"
#include "handler.hpp"
#include "json_parser.hpp"
#include "line_lists.hpp"
#include "track_assembly.hpp"
#include "zandolo/format_core/debug_text.hpp"
#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_json/detail/read_paths.hpp"

namespace zandolo::format_json {

namespace fast_lines {
bool runs_here() {
  // The instructions fast_lines.cpp is built with. LZCNT has no name for the builtin in every
  // compiler: it is bit 5 of ECX in extended leaf 0x80000001.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool lzcnt = __get_cpuid(0x8000'0001u, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 5)) != 0;
  return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul") &&
         __builtin_cpu_supports("popcnt");
}
}  // namespace fast_lines

namespace reader::detail {
namespace {

using format_core::Track;
using line_lists::LineLists;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_spaces(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  return p;
}

/// Past the string whose opening quote is at `p`; null when it never closes. A quote ends it
/// unless an odd run of backslashes stands before it.
const char* skip_string(const char* p, const char* end) {
  for (const char* from = p + 1; from < end;) {
    const auto* quote =
        static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
    if (!quote) return nullptr;
    const char* run = quote;
    while (run > p + 1 && run[-1] == '\\') --run;
    if ((quote - run) % 2 == 0) return quote + 1;
    from = quote + 1;
  }
  return nullptr;
}

/// The bracket that closes the list whose elements begin at `p`, or past the value that begins
/// at `p` when `value` is set; null when the text ends first. Only a well-formed text is ever
/// kept: the full parse checks what this finds.
const char* skip_nested(const char* p, const char* end, bool value) {
  std::size_t depth = 0;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '"') {
      p = skip_string(p, end);
      if (!p) return nullptr;
      --p;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return value ? nullptr : p;
      if (--depth == 0 && value) return p + 1;
    }
  }
  return nullptr;
}

/// Past one value of any kind; null when it is cut off.
const char* skip_value(const char* p, const char* end) {
  if (p == end) return nullptr;
  if (*p == '"') return skip_string(p, end);
  if (*p == '{' || *p == '[') return skip_nested(p, end, true);
  while (p < end && !is_space(*p) && *p != ',' && *p != '}' && *p != ']') ++p;
  return p;
}

/// Where one element of a list ends and the next begins, at or after `from`.
struct Seam {
  const char* piece_end = nullptr;  ///< past the closing bracket of an element
  const char* next = nullptr;       ///< the opening bracket of the next one
};
Seam find_seam(const char* from, const char* end, char close, char open) {
  for (const char* p = from; p < end;) {
    const auto* comma =
        static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
    if (!comma) return {};
    const char* before = comma;
    while (before > from && is_space(before[-1])) --before;
    const char* after = skip_spaces(comma + 1, end);
    if (before > from && before[-1] == close && after < end && *after == open)
      return {before, after};
    p = comma + 1;
  }
  return {};
}

enum class ListEnd { Read, Refused, Cancelled };

/// The parsers of the threads at work, each taken for one piece and given back: no more of them
/// than pieces read at once, each keeping its memory from piece to piece.
class ParserPool {
 public:
  std::unique_ptr<fast_lines::PieceParser> take() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) return std::make_unique<fast_lines::PieceParser>();
    auto parser = std::move(free_.back());
    free_.pop_back();
    return parser;
  }
  void give(std::unique_ptr<fast_lines::PieceParser> parser) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(parser));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<fast_lines::PieceParser>> free_;
};

/// Threads that read pieces, started once for a whole list: on a busy machine starting a thread
/// costs a few hundred microseconds, more than a tenth of what reading a piece does. With no
/// thread to be had, a piece is read where it is handed in. Destroying the pool waits for the
/// piece at work on each thread; pieces not yet begun are dropped, their futures broken.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t count) {
    try {
      for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {  // as many as there are
    }
  }
  ~WorkerPool() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Reads a piece not yet begun on the calling thread; false when none is waiting.
  bool run_one() {
    std::packaged_task<void()> task;
    {
      const std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

  std::future<void> submit(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    if (threads_.empty()) {
      task();
      return done;
    }
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
    return done;
  }

 private:
  void work() {
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        if (closing_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<void()>> tasks_;
  bool closing_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

/// The lines of one piece as the track holds them, made on the worker that read the piece.
struct PieceLines {
  std::vector<format_core::SolidLine> solid;
  std::vector<std::uint32_t> ids;
  std::vector<format_core::SceneryLine> scenery;
  void add_solid(std::uint32_t id, const format_core::SolidLine& line) {
    solid.push_back(line);
    ids.push_back(id);
  }
};

/// Room for the records of a piece, sized for the most a piece could hold and mostly never
/// written: mapped on its own on small pages, so only what is written is ever resident, even
/// where malloc would put huge pages under it (glibc.malloc.hugetlb=1).
template <class Record>
class RecordRoom {
 public:
  RecordRoom() = default;
  explicit RecordRoom(std::size_t count) : bytes_(count * sizeof(Record)) {
    void* mapped =
        ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<Record*>(mapped);
  }
  RecordRoom(RecordRoom&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  RecordRoom& operator=(RecordRoom&& other) noexcept {
    RecordRoom gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    return *this;
  }
  ~RecordRoom() {
    if (data_) ::munmap(data_, bytes_);
  }
  explicit operator bool() const { return data_ != nullptr; }
  [[nodiscard]] Record* get() const { return data_; }
  const Record& operator[](std::size_t i) const { return data_[i]; }

 private:
  Record* data_ = nullptr;
  std::size_t bytes_ = 0;
};

/// Bytes of the file in memory of their own: one byte of room before them, for a piece's
/// opening bracket, and room after them for its closing bracket and the parser's padding.
class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::size_t room)
      : data_(new char[room + 2 + fast_lines::piece_padding]), room_(room) {}
  [[nodiscard]] char* bytes() const { return data_.get() + 1; }
  /// How many bytes of the file it holds at the most.
  [[nodiscard]] std::size_t room() const { return room_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t room_ = 0;
};

/// A piece of a list in the buffer it was read into: "[", whole elements, "]", padding.
struct PieceText {
  TextBuffer buffer;
  const char* text = nullptr;
  std::size_t length = 0;
};

/// The bytes of the file from where the read has come to, as they come from the source: read
/// into memory that is used again and again, so no byte of the file lands on a fresh page. A
/// piece of a list is cut off with the buffer it was read into, so no byte is copied twice.
class Window {
 public:
  Window(ByteSource& source, const std::stop_token& stop, format_core::Progress* progress,
         std::size_t room)
      : source_(source), stop_(stop), progress_(progress), text_(room) {}

  [[nodiscard]] const char* begin() const { return text_.bytes() + first_; }
  [[nodiscard]] const char* end() const { return text_.bytes() + last_; }
  [[nodiscard]] std::size_t size() const { return last_ - first_; }
  /// Where begin() is in the file.
  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] bool cancelled() const { return cancelled_; }

  /// Reads `want` more bytes, fewer only where the source ends; false when not one more came
  /// (the source has ended or failed, or the read is no longer wanted). Pointers into the
  /// window are then stale. A step that looks again from where it started after each call
  /// asks for as many as the window holds, so it looks at each byte a few times at the most.
  bool more(std::size_t want) {
    const std::size_t had = size();
    want = std::max<std::size_t>(want, 1);
    while (size() - had < want && more_once(want - (size() - had))) {
    }
    return size() > had;
  }

  /// Whether the source said it has no more: the only good end.
  [[nodiscard]] bool ended() const { return ended_; }
  /// The bytes taken from the source so far.
  [[nodiscard]] std::size_t taken() const { return offset_ + size(); }

  /// Forgets the first `n` bytes held.
  void drop(std::size_t n) {
    first_ += n;
    offset_ += n;
  }

  /// The first `n` bytes held, as a piece in the buffer they were read into; the window goes on
  /// from byte `next` in `fresh`, or in a buffer of its own when that is too small.
  PieceText cut(std::size_t n, std::size_t next, TextBuffer fresh) {
    const std::size_t tail = size() - next;
    if (fresh.room() < tail + tail / 2 + 4096) fresh = TextBuffer(std::max(text_.room(), 2 * tail));
    std::memcpy(fresh.bytes(), begin() + next, tail);
    char* text = text_.bytes() + first_ - 1;  // a byte already gone, or the room before all
    text[0] = '[';
    text[n + 1] = ']';
    std::memset(text + n + 2, 0, fast_lines::piece_padding);
    PieceText piece{std::exchange(text_, std::move(fresh)), text, n + 2};
    offset_ += next;
    first_ = 0;
    last_ = tail;
    return piece;
  }

 private:
  bool more_once(std::size_t want) {
    if (done_) return false;
    if (stop_.stop_requested()) {
      cancelled_ = done_ = true;
      return false;
    }
    if (last_ + want > text_.room()) {
      const std::size_t held = size();
      if (held + want > text_.room()) {
        TextBuffer bigger(std::max(text_.room() * 2, held + want));
        std::memcpy(bigger.bytes(), begin(), held);
        text_ = std::move(bigger);
      } else {
        std::memmove(text_.bytes(), begin(), held);
      }
      first_ = 0;
      last_ = held;
    }
    const auto got = source_.read(std::as_writable_bytes(std::span(text_.bytes() + last_, want)));
    if (!got || *got == 0 || *got > want) {
      done_ = true;
      ended_ = got && *got == 0;
      return false;
    }
    last_ += *got;
    if (progress_) progress_->done.store(taken(), std::memory_order_relaxed);
    return true;
  }

  ByteSource& source_;
  const std::stop_token& stop_;
  format_core::Progress* progress_;
  TextBuffer text_;
  std::size_t first_ = 0, last_ = 0;
  std::size_t offset_ = 0;  ///< where begin() is in the file
  bool done_ = false, ended_ = false, cancelled_ = false;
};

/// The records of one piece, read on a worker.
struct PieceOut {
  PieceText text;
  RecordRoom<fast_lines::ObjectLine> objects;
  RecordRoom<fast_lines::CompactLine> compact;
  std::size_t capacity = 0;
  std::ptrdiff_t count = -1;  ///< records read, or -1 when the piece was refused
  PieceLines lines;           ///< the records, once read whole
};

schema::LineFields to_fields(const fast_lines::ObjectLine& o) {
  const auto flag = [](const fast_lines::Flag& f) -> std::optional<schema::FaultyBool> {
    switch (f.state) {
      case fast_lines::Flag::State::Absent:
        return std::nullopt;
      case fast_lines::Flag::State::Bool:
        return schema::FaultyBool{false, f.value != 0, 0};
      case fast_lines::Flag::State::Number:
        break;
    }
    return schema::FaultyBool{true, false, f.value};
  };
  schema::LineFields l;
  l.id = o.id;
  l.type = o.type;
  l.x1 = o.x1;
  l.y1 = o.y1;
  l.x2 = o.x2;
  l.y2 = o.y2;
  l.flipped = flag(o.flipped);
  l.left_extended = flag(o.left_extended);
  l.right_extended = flag(o.right_extended);
  if (o.has_extended) l.extended = o.extended;
  if (o.has_multiplier) l.multiplier = o.multiplier;
  if (o.has_width) l.width = o.width;
  return l;
}

schema::ArrayLine to_fields(const fast_lines::CompactLine& c) {
  schema::ArrayLine a;
  a.id = c.id;
  a.x1 = c.x1;
  a.y1 = c.y1;
  a.x2 = c.x2;
  a.y2 = c.y2;
  a.extension_bits = c.extension_bits;
  a.flipped = c.flipped;
  a.multiplier = c.multiplier;
  return a;
}

/// Reads the piece in `out.text` into `out`, on whatever thread runs it.
void read_piece(PieceOut& out, ParserPool& parsers, bool compact) {
  const std::size_t size = out.text.length;
  const std::size_t most =
      size / (compact ? fast_lines::smallest_compact_line : fast_lines::smallest_object_line) + 1;
  auto parser = parsers.take();
  if (most > out.capacity) {  // with room to spare, as the parser's own memory
    out.objects = {};
    out.compact = {};
    out.capacity = most + most / 2;
  }
  if (compact) {
    if (!out.compact) out.compact = RecordRoom<fast_lines::CompactLine>(out.capacity);
    out.count = parser->compact(out.text.text, size, out.compact.get());
  } else {
    if (!out.objects) out.objects = RecordRoom<fast_lines::ObjectLine>(out.capacity);
    out.count = parser->objects(out.text.text, size, out.objects.get());
  }
  parsers.give(std::move(parser));
  // Into the track's records here, so the thread that gathers the pieces only copies them.
  PieceLines& lines = out.lines;
  lines.solid.clear();
  lines.ids.clear();
  lines.scenery.clear();
  for (std::ptrdiff_t i = 0; i < out.count; ++i) {
    if (compact) {
      track_assembly::add_compact_line(lines, to_fields(out.compact[i]), out.compact[i].kind);
    } else {
      track_assembly::add_object_line(lines, to_fields(out.objects[i]));
    }
  }
}

/// The piece's lines after those before them: in the whole list while it has room, in the
/// chunked one from the first piece on that did not fit.
template <class Line>
void place(const std::vector<Line>& piece, std::vector<Line>& whole,
           line_lists::ChunkedList<Line>& chunked) {
  if (chunked.size() == 0 && whole.capacity() - whole.size() >= piece.size()) {
    whole.insert(whole.end(), piece.begin(), piece.end());
  } else {
    chunked.append(piece.data(), piece.size());
  }
}

/// Room for as many lines as the list holds if the rest of it is like its first piece of
/// `piece_bytes`, which runs up to the end of the file at the most, and a little more.
template <class Line>
void make_room(std::vector<Line>& whole, std::size_t in_piece, std::size_t piece_bytes,
               std::size_t list_bytes) {
  if (in_piece == 0 || piece_bytes == 0) return;
  const double expected = static_cast<double>(in_piece) * static_cast<double>(list_bytes) /
                          static_cast<double>(piece_bytes);
  const auto room = static_cast<std::size_t>(expected * 1.02) + 64;
  whole.reserve(room);
  format_core::detail::advise_huge_pages(whole.data(), room * sizeof(Line));
}

void append(const PieceOut& out, LineLists& lists) {
  const PieceLines& lines = out.lines;
  place(lines.solid, lists.solid_whole, lists.solid);
  lists.ids.append(lines.ids.data(), lines.ids.size());
  place(lines.scenery, lists.scenery_whole, lists.scenery);
}

struct Context {
  const std::stop_token& stop;
  std::size_t size;  ///< what the source is expected to hold
  std::size_t piece_size;
};

/// Where to cut the list whose element starts the window: a piece of whole elements of
/// `piece_size` bytes or a little more, or all of it up to the list's closing bracket.
struct Cut {
  std::size_t piece_end;  ///< past the piece's last element
  std::size_t next;       ///< where the next piece begins, or the list's closing bracket
  bool last;
};

/// What a look for the list's end found: an element's closing bracket with nothing but spaces
/// between it and a "]", or nothing; everything before `looked_to` was looked at.
struct EndSeen {
  const char* element_close = nullptr;
  const char* looked_to = nullptr;
};

/// Looks for the end of a list from `from` on, sixteen bytes at a time: a list of compact
/// lines has a bracket every few dozen bytes, and each is looked at here once.
EndSeen look_for_end(const char* from, const char* end, char close_char) {
  const auto at = [&](const char* c) -> std::optional<EndSeen> {
    const char* next = skip_spaces(c + 1, end);
    if (next == end) return EndSeen{nullptr, c};  // cut off: look again from here
    if (*next == ']') return EndSeen{c, c};
    return std::nullopt;
  };
  const char* p = from;
  const __m128i closing = _mm_set1_epi8(close_char);
  const __m128i bracket = _mm_set1_epi8(']');
  const auto is = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  for (; end - p > 16; p += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i spaced = _mm_or_si128(_mm_or_si128(is(next, ' '), is(next, '\n')),
                                        _mm_or_si128(is(next, '\t'), is(next, '\r')));
    const __m128i followed = _mm_or_si128(_mm_cmpeq_epi8(next, bracket), spaced);
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, closing), followed)));
    for (; mask != 0; mask &= mask - 1) {
      if (const auto seen = at(p + std::countr_zero(mask))) return *seen;
    }
  }
  for (; p < end; ++p) {
    if (*p != close_char) continue;
    if (const auto seen = at(p)) return *seen;
  }
  return EndSeen{nullptr, end};
}

/// Reads on until the window holds a cut; absent when the list is not as the quick read takes
/// it, or the bytes stopped coming. Its closing bracket is a "]" after a closing bracket of an
/// element: until one comes in sight the list goes on, and once one does it must be the one.
std::optional<Cut> find_cut(Window& window, std::size_t piece_size, char close_char,
                            char open_char) {
  std::size_t looked = 0;  // the list's end looked for up to here
  std::size_t seam_from = piece_size;
  // No line is this long: a list that has no seam or end in that many bytes is not for the
  // quick read, and is not held whole to learn so.
  const std::size_t longest = 16 * piece_size + (std::size_t{1} << 20);
  if (window.size() == 0 && !window.more(1)) return std::nullopt;
  if (window.begin()[0] != open_char) return std::nullopt;  // elements of another kind
  for (;;) {
    const char* begin = window.begin();
    const char* end = window.end();
    const std::size_t size = window.size();
    const EndSeen seen = look_for_end(begin + looked, end, close_char);
    if (seen.element_close) {
      // No element the quick read takes holds such a bracket: this ends the list, or the quick
      // read leaves the file alone.
      const char* bracket = skip_spaces(seen.element_close + 1, end);
      if (skip_nested(begin, bracket + 1, false) != bracket) return std::nullopt;
      return Cut{static_cast<std::size_t>(seen.element_close + 1 - begin),
                 static_cast<std::size_t>(bracket - begin), true};
    }
    looked = static_cast<std::size_t>(seen.looked_to - begin);
    if (size > seam_from) {
      const Seam seam = find_seam(begin + seam_from, end, close_char, open_char);
      if (seam.next && seam.piece_end <= seen.looked_to) {
        return Cut{static_cast<std::size_t>(seam.piece_end - begin),
                   static_cast<std::size_t>(seam.next - begin), false};
      }
      // A seam may be coming across the window's end, with a few spaces in it.
      seam_from = std::max(seam_from, size - std::min<std::size_t>(size, 64));
    }
    if (size > longest) return std::nullopt;
    const std::size_t want =
        size < piece_size + 4096 ? piece_size + 4096 - size : std::max<std::size_t>(size, 4096);
    if (!window.more(want)) return std::nullopt;
  }
}

/// Reads the list whose first element starts the window in pieces on every core. The window
/// then starts at the list's closing bracket.
ListEnd read_list(Window& window, bool compact, LineLists& lists, const Context& context) {
  const char close_char = compact ? ']' : '}';
  const char open_char = compact ? '[' : '{';
  struct Pending {
    std::unique_ptr<PieceOut> out;
    std::future<void> done;
    bool last;
  };
  const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t list_start = window.offset();
  ParserPool parsers;  // before the pieces: a piece still running on a throw uses it
  std::deque<Pending> pending;
  // After the pieces, so on a throw its threads are done with them before they go.
  // The thread that cuts and gathers reads pieces too while it waits: one thread a core.
  WorkerPool pool(workers - 1);
  std::vector<std::unique_ptr<PieceOut>> spare;
  std::vector<TextBuffer> spare_text;
  bool cut_last = false;
  bool cut_refused = false;
  bool first_piece = true;
  ListEnd result = ListEnd::Refused;
  for (;;) {
    // One piece more than there are workers, so a worker never waits for the cutting.
    while (!cut_last && !cut_refused && pending.size() <= workers) {
      const auto cut = find_cut(window, context.piece_size, close_char, open_char);
      if (!cut) {
        cut_refused = true;
        break;
      }
      std::unique_ptr<PieceOut> out;
      if (!spare.empty()) {
        out = std::move(spare.back());
        spare.pop_back();
      } else {
        out = std::make_unique<PieceOut>();
      }
      TextBuffer fresh;
      if (!spare_text.empty()) {
        fresh = std::move(spare_text.back());
        spare_text.pop_back();
      }
      out->text = window.cut(cut->piece_end, cut->next, std::move(fresh));
      out->count = -1;
      PieceOut* piece = out.get();
      auto done = pool.submit([piece, &parsers, compact] { read_piece(*piece, parsers, compact); });
      pending.push_back(Pending{std::move(out), std::move(done), cut->last});
      cut_last = cut->last;
    }
    if (pending.empty() || cut_refused) break;  // not for the quick read, or no more bytes
    Pending piece = std::move(pending.front());
    pending.pop_front();
    while (piece.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      if (!pool.run_one()) break;
    }
    piece.done.get();
    if (context.stop.stop_requested()) {
      result = ListEnd::Cancelled;
      break;
    }
    if (piece.out->count < 0) break;
    if (first_piece) {
      // The list's lines go straight to where the track takes them over, most often.
      const std::size_t piece_bytes = piece.out->text.length;
      const std::size_t list_bytes =
          piece.last ? window.offset() - list_start
                     : std::max(context.size, list_start + piece_bytes) - list_start;
      make_room(lists.solid_whole, piece.out->lines.solid.size(), piece_bytes, list_bytes);
      make_room(lists.scenery_whole, piece.out->lines.scenery.size(), piece_bytes, list_bytes);
      first_piece = false;
    }
    append(*piece.out, lists);
    spare_text.push_back(std::move(piece.out->text.buffer));
    spare.push_back(std::move(piece.out));
    if (piece.last) {
      result = ListEnd::Read;
      break;
    }
  }
  for (Pending& left : pending) left.done.wait();
  if (result == ListEnd::Refused && window.cancelled()) result = ListEnd::Cancelled;
  return result;
}

JsonReadError cancelled() {
  JsonReadError error;
  error.other.kind = JsonOtherError::Kind::Cancelled;
  return error;
}

/// Bytes in memory, handed over a few at a time.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::span<const std::byte> bytes, std::size_t read_size)
      : bytes_(bytes), read_size_(std::max<std::size_t>(read_size, 1)) {}
  std::optional<std::size_t> read(std::span<std::byte> into) override {
    const std::size_t n = std::min({into.size(), bytes_.size(), read_size_});
    std::memcpy(into.data(), bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t read_size_;
};

/// A step of the scan over the members of the track: past what it looks at, or null when the
/// window ends first.
const char* past_spaces(const char* p, const char* end) {
  p = skip_spaces(p, end);
  return p < end ? p : nullptr;
}
const char* past_value(const char* p, const char* end) {
  p = skip_value(p, end);
  return p && p < end ? p : nullptr;  // a value runs up to what follows it
}

}  // namespace

std::optional<std::expected<Track, JsonReadError>> read_quick(ByteSource& source, std::size_t size,
                                                              const std::stop_token& stop,
                                                              format_core::Progress* progress,
                                                              std::size_t piece_size) {
  if (!fast_lines::runs_here()) return std::nullopt;
  piece_size = std::max<std::size_t>(piece_size, 1);
  const Context context{stop, size, piece_size};
  constexpr std::size_t read_size = std::size_t{1} << 20;
  Window window(source, stop, progress, std::max(read_size, 2 * piece_size + 8192));
  const auto refused = [&]() -> std::optional<std::expected<Track, JsonReadError>> {
    if (window.cancelled()) return std::unexpected(cancelled());
    return std::nullopt;
  };
  // Runs a step from `at`, reading on while the window ends first, up to `most` bytes held;
  // where the step got to.
  const auto scan = [&](std::size_t at, auto step,
                        std::size_t most = SIZE_MAX) -> std::optional<std::size_t> {
    for (;;) {
      if (const char* p = step(window.begin() + at, window.end()))
        return static_cast<std::size_t>(p - window.begin());
      if (window.size() >= most || !window.more(std::max(read_size, window.size())))
        return std::nullopt;
    }
  };
  // A member besides the lines takes a few KiB in a real track. One of many MiB (a whole book
  // pasted into the description) is read in half the time and memory by the full reader than
  // through the window's copies.
  constexpr std::size_t member_most = std::size_t{16} << 20;

  // The members of the track object, the two line lists read here and the rest kept as it
  // stands, with the lists left empty, for the full parse. The window starts at the first
  // byte not yet kept.
  std::string rest;
  LineLists lists[2];
  bool read[2] = {false, false};
  auto at = scan(0, past_spaces);
  if (!at || window.begin()[*at] != '{') return refused();
  ++*at;
  for (;;) {
    at = scan(*at, past_spaces);
    if (!at || window.begin()[*at] != '"') return refused();
    const auto key_end = scan(*at, skip_string);
    if (!key_end) return refused();
    const std::string key(window.begin() + *at + 1, *key_end - *at - 2);
    at = scan(*key_end, past_spaces);
    if (!at || window.begin()[*at] != ':') return refused();
    at = scan(*at + 1, past_spaces);
    if (!at) return refused();
    const int which = key == "lines" ? 0 : key == "linesArray" ? 1 : -1;
    if (which >= 0 && window.begin()[*at] == '[') {
      if (read[which]) return std::nullopt;  // given twice: the full reader says so
      read[which] = true;
      rest.append(window.begin(), *at + 1);
      window.drop(*at + 1);
      const auto first = scan(0, past_spaces);
      if (!first) return refused();
      window.drop(*first);
      if (window.begin()[0] != ']') {
        switch (read_list(window, which == 1, lists[which], context)) {
          case ListEnd::Read:
            break;
          case ListEnd::Refused:
            return std::nullopt;
          case ListEnd::Cancelled:
            return std::unexpected(cancelled());
        }
      }
      at = 1;  // past the list's closing bracket, which is kept
    } else {
      at = scan(*at, past_value, member_most);
      if (!at) return refused();
    }
    at = scan(*at, past_spaces);
    if (!at) return refused();
    const char c = window.begin()[*at];
    rest.append(window.begin(), *at + 1);
    window.drop(*at + 1);
    at = 0;
    if (c == ',') continue;
    if (c == '}') break;
    return std::nullopt;
  }
  if (!read[0] && !read[1]) return std::nullopt;
  // Whatever follows the track object, up to the source's end, for the full parse to judge.
  while (window.more(std::max(read_size, window.size()))) {
  }
  if (!window.ended()) return refused();
  rest.append(window.begin(), window.size());
  // The pieces were checked as UTF-8 by their parser; the rest is checked here.
  if (format_core::find_utf8_error(rest)) return std::nullopt;

  ByteStream stream(rest.data(), rest.size());
  auto handler = std::make_unique<event_handler::Handler>(
      stream, rest.find('\\') != std::string::npos, stop, nullptr);
  const rapidjson::ParseResult parsed = handler->parse();
  if (handler->cancelled()) return std::unexpected(cancelled());
  if (parsed.IsError() || stream.Tell() != rest.size()) return std::nullopt;
  for (const int which : {0, 1})
    if (read[which]) handler->assembly().set_lines(which == 1, std::move(lists[which]));
  auto track = handler->assembly().finish(std::move(handler->track()), stop);
  if (track && progress) progress->done.store(window.taken(), std::memory_order_relaxed);
  return track;
}

std::optional<std::expected<Track, JsonReadError>> read_quick(std::span<const std::byte> bytes,
                                                              const std::stop_token& stop,
                                                              format_core::Progress* progress,
                                                              std::size_t piece_size,
                                                              std::size_t read_size) {
  MemorySource source(bytes, read_size);
  return read_quick(source, bytes.size(), stop, progress, piece_size);
}

}  // namespace reader::detail
}  // namespace zandolo::format_json
