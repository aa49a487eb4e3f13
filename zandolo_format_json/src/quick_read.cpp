#include <cpuid.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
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

/// Past the string whose opening quote is at `p`; null when it never closes.
const char* skip_string(const char* p, const char* end) {
  for (++p; p < end; ++p) {
    if (*p == '\\') {
      ++p;
    } else if (*p == '"') {
      return p + 1;
    }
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

/// The records of one piece, read on a worker.
struct PieceOut {
  RecordRoom<fast_lines::ObjectLine> objects;
  RecordRoom<fast_lines::CompactLine> compact;
  std::size_t capacity = 0;
  std::ptrdiff_t count = -1;    ///< records read, or -1 when the piece was refused
  const char* close = nullptr;  ///< the list's closing bracket, for the last piece
  PieceLines lines;             ///< the records, once read whole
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

/// Reads the piece [begin, end) of a list into `out`, on whatever thread runs it.
void read_piece(PieceOut& out, ParserPool& parsers, const char* begin, const char* end,
                bool compact) {
  const auto size = static_cast<std::size_t>(end - begin);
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
    out.count = parser->compact(begin, size, out.compact.get());
  } else {
    if (!out.objects) out.objects = RecordRoom<fast_lines::ObjectLine>(out.capacity);
    out.count = parser->objects(begin, size, out.objects.get());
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
  const char* file;
  const std::stop_token& stop;
  format_core::Progress* progress;
  std::size_t piece_size;
};

/// Reads the list whose opening bracket is at `open` in pieces on every core. `close` becomes
/// its closing bracket.
ListEnd read_list(const char* open, const char* end, bool compact, LineLists& lists,
                  const Context& context, const char*& close) {
  const char close_char = compact ? ']' : '}';
  const char open_char = compact ? '[' : '{';
  const char* cursor = skip_spaces(open + 1, end);
  if (cursor < end && *cursor == ']') {
    close = cursor;
    return ListEnd::Read;
  }
  struct Pending {
    const char* begin;
    const char* end;  ///< null for the last piece, which runs to the list's end
    std::unique_ptr<PieceOut> out;
    std::future<void> done;
  };
  const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  ParserPool parsers;  // before the pieces: a piece still running on a throw uses it
  std::deque<Pending> pending;
  // After the pieces, so on a throw its threads are done with them before they go.
  WorkerPool pool(workers);
  std::vector<std::unique_ptr<PieceOut>> spare;
  bool submitted_last = false;
  bool first_piece = true;
  ListEnd result = ListEnd::Refused;
  const auto start = [&](Pending piece) {
    if (!spare.empty()) {
      piece.out = std::move(spare.back());
      spare.pop_back();
    } else {
      piece.out = std::make_unique<PieceOut>();
    }
    PieceOut* out = piece.out.get();
    out->count = -1;
    out->close = nullptr;
    const char* begin = piece.begin;
    const char* piece_end = piece.end;
    const auto run = [out, &parsers, begin, piece_end, end, compact] {
      if (!piece_end) {
        out->close = skip_nested(begin, end, false);
        if (!out->close) return;  // the list never closes
      }
      read_piece(*out, parsers, begin, piece_end ? piece_end : out->close, compact);
    };
    piece.done = pool.submit(run);
    pending.push_back(std::move(piece));
  };
  for (;;) {
    while (!submitted_last && pending.size() < workers) {
      const Seam seam =
          find_seam(std::min(end, cursor + context.piece_size), end, close_char, open_char);
      if (!seam.next) {
        start(Pending{cursor, nullptr, nullptr, {}});
        submitted_last = true;
      } else {
        start(Pending{cursor, seam.piece_end, nullptr, {}});
        cursor = seam.next;
      }
    }
    if (pending.empty()) break;
    Pending piece = std::move(pending.front());
    pending.pop_front();
    piece.done.get();
    if (context.stop.stop_requested()) {
      result = ListEnd::Cancelled;
      break;
    }
    const char* piece_close = piece.out->close;
    if (piece.out->count < 0 && piece.end) {
      // The list may end inside this piece: read up to its end, and nothing after it.
      piece_close = skip_nested(piece.begin, piece.end, false);
      if (!piece_close) break;
      read_piece(*piece.out, parsers, piece.begin, piece_close, compact);
    }
    if (piece.out->count < 0) break;
    if (first_piece) {
      // The list's lines go straight to where the track takes them over, most often.
      const auto piece_bytes =
          static_cast<std::size_t>((piece_close ? piece_close : piece.end) - piece.begin);
      const auto list_bytes =
          static_cast<std::size_t>(piece_close ? piece_close - open : end - open);
      make_room(lists.solid_whole, piece.out->lines.solid.size(), piece_bytes, list_bytes);
      make_room(lists.scenery_whole, piece.out->lines.scenery.size(), piece_bytes, list_bytes);
      first_piece = false;
    }
    append(*piece.out, lists);
    if (context.progress) {
      const char* reached = piece_close ? piece_close : piece.end;
      context.progress->done.store(static_cast<std::uint64_t>(reached - context.file),
                                   std::memory_order_relaxed);
    }
    spare.push_back(std::move(piece.out));
    if (piece_close) {
      close = piece_close;
      result = ListEnd::Read;
      break;
    }
  }
  for (Pending& left : pending) left.done.wait();
  return result;
}

JsonReadError cancelled() {
  JsonReadError error;
  error.other.kind = JsonOtherError::Kind::Cancelled;
  return error;
}

}  // namespace

std::optional<std::expected<Track, JsonReadError>> read_quick(std::span<const std::byte> bytes,
                                                              const std::stop_token& stop,
                                                              format_core::Progress* progress,
                                                              std::size_t piece_size) {
  if (!fast_lines::runs_here()) return std::nullopt;
  const auto* file = reinterpret_cast<const char*>(bytes.data());
  const char* end = file + bytes.size();
  const Context context{file, stop, progress, std::max<std::size_t>(piece_size, 1)};

  // The members of the track object, the two line lists read here and the rest kept as it
  // stands, with the lists left empty, for the full parse.
  const char* p = skip_spaces(file, end);
  if (p == end || *p != '{') return std::nullopt;
  ++p;
  std::string rest;
  const char* copied = file;
  LineLists lists[2];
  bool read[2] = {false, false};
  for (;;) {
    p = skip_spaces(p, end);
    if (p == end || *p != '"') return std::nullopt;
    const char* key_end = skip_string(p, end);
    if (!key_end) return std::nullopt;
    const std::string_view key(p + 1, static_cast<std::size_t>(key_end - p - 2));
    p = skip_spaces(key_end, end);
    if (p == end || *p != ':') return std::nullopt;
    p = skip_spaces(p + 1, end);
    const int which = key == "lines" ? 0 : key == "linesArray" ? 1 : -1;
    if (which >= 0 && p < end && *p == '[') {
      if (read[which]) return std::nullopt;  // given twice: the full reader says so
      read[which] = true;
      const char* close = nullptr;
      switch (read_list(p, end, which == 1, lists[which], context, close)) {
        case ListEnd::Read:
          break;
        case ListEnd::Refused:
          return std::nullopt;
        case ListEnd::Cancelled:
          return std::unexpected(cancelled());
      }
      rest.append(copied, p + 1);
      copied = close;
      p = close + 1;
    } else {
      p = skip_value(p, end);
      if (!p) return std::nullopt;
    }
    p = skip_spaces(p, end);
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    if (p < end && *p == '}') break;
    return std::nullopt;
  }
  if (!read[0] && !read[1]) return std::nullopt;
  rest.append(copied, end);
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
  if (track && progress) progress->done.store(bytes.size(), std::memory_order_relaxed);
  return track;
}

}  // namespace reader::detail
}  // namespace zandolo::format_json
