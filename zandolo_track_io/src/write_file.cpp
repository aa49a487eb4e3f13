#include "zandolo/track_io/write_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "zandolo/format_core/detail/big_buffer.hpp"

namespace zandolo::track_io {

// A flush of a file's data waits for the disk, and the disk's own flush takes time in
// proportion to what it holds: flushed every few MiB alongside the writing, a big track's last
// flush waits for the last few MiB only.
constexpr long long flush_every = 16ll << 20;

struct FileFiller::Flusher {
  explicit Flusher(int fd) : fd(fd), thread([this] { run(); }) {}
  ~Flusher() { end(); }
  void written_up_to(long long size) {
    {
      const std::lock_guard lock(mutex);
      written = size;
    }
    wake.notify_one();
  }
  /// Waits for the flush under way; the errno of the first that failed, or 0.
  int end() {
    {
      const std::lock_guard lock(mutex);
      done = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
    return failure;
  }
  void run() {
    long long flushed = 0;
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return done || written - flushed >= flush_every; });
      if (done) return;
      const long long size = written;
      lock.unlock();
      // The failure is kept: a flush reports it once, and the last flush would not see it again.
      const int error_number = ::fdatasync(fd) == 0 ? 0 : errno;
      lock.lock();
      if (error_number != 0 && failure == 0) failure = error_number;
      flushed = size;
    }
  }

  int fd;
  std::mutex mutex;
  std::condition_variable wake;
  long long written = 0;
  bool done = false;
  int failure = 0;
  std::thread thread;  // last: it starts once the rest is there
};

// A big file goes to the disk in blocks from two buffers used again and again, not through the
// page cache: fresh page cache pages cost as much as fresh memory here, and a file that is
// flushed before it is named gains nothing from them. One block is written on a thread of its
// own while the next one fills. Blocks are aligned as the file systems that take such writes
// ask; the last few bytes go through the page cache.
constexpr std::size_t stage_size = std::size_t{4} << 20;
constexpr std::size_t direct_alignment = 4096;

void FileFiller::FreeStage::operator()(std::byte* stage) const {
  format_core::detail::free_big(stage, stage_size);
}

FileFiller::Stage FileFiller::new_stage() {
  // On huge pages, which are aligned far past what writes past the page cache ask.
  static_assert(format_core::detail::huge_page_bytes % direct_alignment == 0);
  try {
    return Stage(static_cast<std::byte*>(format_core::detail::allocate_big(stage_size)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

/// Writes full stages, one at a time, while the next one fills.
struct FileFiller::StageWriter {
  /// `spare` is the stage to fill while the first one handed over is written.
  StageWriter(FileFiller& filler, Stage spare)
      : filler(filler), writing(std::move(spare)), thread([this] { run(); }) {}
  ~StageWriter() {
    {
      const std::lock_guard lock(mutex);
      done = true;
    }
    work.notify_one();
    thread.join();
  }
  /// Takes `full` to write once the stage before it is written; gives back that one to fill
  /// next, or the failure of a write so far.
  std::expected<Stage, IoErrorKind> hand_over(Stage full) {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return !busy; });
    if (!result) return std::unexpected(result.error());
    std::swap(full, writing);
    busy = true;
    work.notify_one();
    return full;
  }
  /// Waits for the stage being written; the failure of a write so far.
  std::expected<void, IoErrorKind> wait() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return !busy; });
    return result;
  }
  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      work.wait(lock, [&] { return done || busy; });
      if (!busy) return;
      lock.unlock();
      auto wrote = filler.write_block(writing.get(), stage_size);
      lock.lock();
      if (!wrote) result = wrote;
      busy = false;
      idle.notify_one();
    }
  }

  FileFiller& filler;
  std::mutex mutex;
  std::condition_variable work, idle;
  Stage writing;
  bool busy = false, done = false;
  std::expected<void, IoErrorKind> result;
  std::thread thread;  // last: it starts once the rest is there
};

FileFiller::FileFiller(int fd, const std::stop_token& stop, bool to_disk)
    : fd_(fd), stop_(stop), to_disk_(to_disk) {}

FileFiller::~FileFiller() = default;

std::expected<void, IoErrorKind> FileFiller::put(std::span<const std::byte> bytes) {
  if (!to_disk_) return write_out(bytes);
  if (!stage_) {
    stage_ = new_stage();
    if (!stage_) {  // no room for it: through the page cache
      to_disk_ = false;
      return write_out(bytes);
    }
  }
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), stage_size - staged_);
    std::memcpy(stage_.get() + staged_, bytes.data(), n);
    staged_ += n;
    bytes = bytes.subspan(n);
    if (staged_ == stage_size) {
      if (auto handed = hand_over_stage(); !handed) return handed;
    }
  }
  return {};
}

std::expected<void, IoErrorKind> FileFiller::hand_over_stage() {
  if (!writer_ && !writer_failed_) {
    // The thread that flushes is started here, so the thread that writes never allocates: its
    // first allocation would reserve a heap of its own, 64 MiB of a process's address space.
    flush_behind();
    // Without a second stage or a thread, each stage is written here as it fills.
    if (Stage spare = new_stage()) {
      try {
        writer_ = std::make_unique<StageWriter>(*this, std::move(spare));
      } catch (const std::exception&) {
      }
    }
    writer_failed_ = !writer_;
  }
  staged_ = 0;
  if (!writer_) return write_block(stage_.get(), stage_size);
  auto next = writer_->hand_over(std::move(stage_));
  if (!next) return std::unexpected(next.error());
  stage_ = std::move(*next);
  return {};
}

std::expected<void, IoErrorKind> FileFiller::write_block(const std::byte* block, std::size_t size) {
  // A file smaller than a stage stays in the page cache: it is written at `finish`.
  if (!direct_tried_ && size == stage_size) {
    direct_tried_ = true;
    direct_ = set_direct(true);
  }
  const std::size_t aligned = direct_ ? size / direct_alignment * direct_alignment : 0;
  auto wrote = write_out(std::span(block, aligned));
  if (wrote && aligned < size) {
    if (direct_) direct_ = !set_direct(false);
    wrote = write_out(std::span(block + aligned, size - aligned));
  }
  return wrote;
}

bool FileFiller::set_direct(bool on) {
  const int flags = ::fcntl(fd_, F_GETFL);
  return flags >= 0 && ::fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

std::expected<void, IoErrorKind> FileFiller::write_out(std::span<const std::byte> bytes) {
  // A save that is no longer wanted stops within a few milliseconds of writing. A block past
  // the page cache goes whole: the disk works on its parts at once.
  const std::size_t chunk = direct_ ? stage_size : std::size_t{1} << 20;
  while (!bytes.empty()) {
    if (stop_.stop_requested()) return std::unexpected(IoErrorKind::Interrupted);
    const ssize_t wrote = ::write(fd_, bytes.data(), std::min(bytes.size(), chunk));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      // Blocks the file system will not take past the page cache go through it after all.
      if (errno == EINVAL && direct_ && set_direct(false)) {
        direct_ = false;
        continue;
      }
      return std::unexpected(io_error_kind_from_errno(errno));
    }
    if (wrote == 0) return std::unexpected(IoErrorKind::StorageFull);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    written_ += wrote;
    if (to_disk_ && flush_behind_ && written_ >= flush_every) flush_behind();
  }
  return {};
}

void FileFiller::flush_behind() {
  if (!flusher_) {
    try {
      flusher_ = std::make_unique<Flusher>(fd_);
    } catch (const std::exception&) {
      flush_behind_ = false;  // no thread to be had: the flush at the end does it all
      return;
    }
  }
  flusher_->written_up_to(written_);
}

std::expected<void, IoErrorKind> FileFiller::finish() {
  std::expected<void, IoErrorKind> wrote;
  if (writer_) {
    wrote = writer_->wait();
    writer_.reset();
  }
  if (wrote && staged_ > 0) wrote = write_block(stage_.get(), staged_);
  staged_ = 0;
  if (!flusher_) return wrote;
  const int failure = flusher_->end();
  flusher_.reset();
  if (wrote && failure != 0) return std::unexpected(io_error_kind_from_errno(failure));
  return wrote;
}

std::expected<void, IoErrorKind> write_all(int fd, std::span<const std::byte> bytes,
                                           const std::stop_token& stop) {
  return FileFiller(fd, stop).put(bytes);
}

namespace {

using Result = std::expected<void, IoErrorKind>;

std::unexpected<IoErrorKind> failure(int error_number) {
  return std::unexpected(io_error_kind_from_errno(error_number));
}

/// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

/// What the new file takes over from the one it replaces.
struct Kept {
  mode_t mode;
  uid_t owner;
  gid_t group;
};

/// The bytes into an open, empty file, which then gets the replaced file's mode and is flushed
/// to disk. A new file keeps the mode it was created with: 0666 less the umask, applied by the
/// kernel, so no thread ever has to change the process-wide umask to learn it.
Result fill(int fd, const FileContent& content, const std::optional<Kept>& kept,
            const std::stop_token& stop) {
  if (const auto wrote = content(fd); !wrote) return wrote;
  if (kept) {
    // Only the owner or root can pass the file on; someone else's track becomes theirs.
    if (::fchown(fd, kept->owner, kept->group) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), kept->group);
    }
    if (::fchmod(fd, kept->mode) != 0) return failure(errno);
  }
  if (::fsync(fd) != 0) return failure(errno);
  // The last look before the file gets its name: past this the old file is replaced whole.
  if (stop.stop_requested()) return std::unexpected(IoErrorKind::Interrupted);
  return {};
}

/// A short name for the moment between writing and renaming, so a target name at the file
/// system's limit still has room for it.
std::string temporary_name() {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40);
  }
  char name[32];
  std::snprintf(name, sizeof name, ".zandolo-%012llx.part",
                static_cast<unsigned long long>(random & 0xffffffffffffULL));
  return name;
}

constexpr int name_attempts = 64;

/// Moves `from` to `name` in `dir`: over an existing file, or only where there is none.
Result move_into_place(int dir, const std::string& from, const std::string& name, bool replace) {
  if (!replace) {
    // A file that appeared at the target since the check is kept, not replaced.
    if (::renameat2(dir, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return failure(errno);
    // No such rename here; a link fails where a file appeared just as well.
    if (::linkat(dir, from.c_str(), dir, name.c_str(), 0) == 0) {
      ::unlinkat(dir, from.c_str(), 0);
      return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return failure(errno);
    // Nor links (a FAT stick): the check before writing has to do.
  }
  if (::renameat(dir, from.c_str(), dir, name.c_str()) != 0) return failure(errno);
  return {};
}

/// Whether the unnamed file could not be given a name here at all: no /proc, and no privilege
/// to link a descriptor.
bool cannot_name(int error_number) { return error_number == ENOENT || error_number == EPERM; }

/// Gives the unnamed file `fd` the name `as` in `dir`; the errno of the failure, or 0.
int link_unnamed(int fd, int dir, const char* as) {
  char proc[48];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, dir, as, AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error_number = errno;
  if (error_number != ENOENT) return error_number;
  return ::linkat(fd, "", dir, as, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

/// The file has no name until it is whole: a write that is interrupted, even by SIGKILL,
/// leaves nothing behind. Empty when the file system or the system cannot do this, so the
/// caller writes a named temporary file instead.
std::optional<Result> write_unnamed(int dir, const std::string& name, const FileContent& content,
                                    const std::optional<Kept>& kept, bool replace,
                                    const std::stop_token& stop) {
  const Descriptor file(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!file.valid()) {
    // Old kernels see the flag as a directory open; some file systems do not support it.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    return failure(errno);
  }
  if (auto filled = fill(file.get(), content, kept, stop); !filled) return filled;
  // Straight to the target when it is not there; a link never replaces a file.
  if (!kept) {
    const int error_number = link_unnamed(file.get(), dir, name.c_str());
    if (error_number == 0) return Result{};
    if (cannot_name(error_number)) return std::nullopt;
    if (error_number != EEXIST || !replace) return failure(error_number);
  }
  if (!replace) return failure(EEXIST);
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const std::string temporary = temporary_name();
    const int error_number = link_unnamed(file.get(), dir, temporary.c_str());
    if (error_number == EEXIST) continue;
    if (cannot_name(error_number)) return std::nullopt;
    if (error_number != 0) return failure(error_number);
    const auto moved = move_into_place(dir, temporary, name, true);
    if (!moved) ::unlinkat(dir, temporary.c_str(), 0);
    return moved;
  }
  return failure(EEXIST);
}

/// Where O_TMPFILE is missing: a named temporary file beside the target, removed on every
/// failure the program lives through.
Result write_named(int dir, const std::string& name, const FileContent& content,
                   const std::optional<Kept>& kept, bool replace, const std::stop_token& stop) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    const std::string temporary = temporary_name();
    const int fd = ::openat(dir, temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failure(errno);
    }
    auto filled = fill(fd, content, kept, stop);
    if (::close(fd) != 0 && filled) filled = failure(errno);
    if (filled) filled = move_into_place(dir, temporary, name, replace);
    if (!filled) ::unlinkat(dir, temporary.c_str(), 0);
    return filled;
  }
  return failure(EEXIST);
}

}  // namespace

std::expected<void, IoErrorKind> write_file_atomically(const std::string& target,
                                                       std::span<const std::byte> bytes,
                                                       bool replace, std::stop_token stop) {
  return write_file_atomically(
      target,
      [&](int fd) -> Result {
        FileFiller filler(fd, stop, true);
        if (auto wrote = filler.put(bytes); !wrote) return wrote;
        return filler.finish();
      },
      replace, stop);
}

std::expected<void, IoErrorKind> write_file_atomically(const std::string& target,
                                                       const FileContent& content, bool replace,
                                                       std::stop_token stop) {
  if (target.empty() || target.find('\0') != std::string::npos) {
    return std::unexpected(IoErrorKind::InvalidFilename);
  }
  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return failure(errno);
  if (exists && !replace) return std::unexpected(IoErrorKind::AlreadyExists);
  // Through a link the file it names is replaced, beside itself, and the link stays a link.
  if (exists && S_ISLNK(existing.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      const std::string file(resolved);
      std::free(resolved);
      return write_file_atomically(file, content, replace, std::move(stop));
    }
  }
  if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(IoErrorKind::IsADirectory);
  // A pipe or a device is never opened: a FIFO without a reader would hold the write for ever.
  if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    return std::unexpected(IoErrorKind::NotARegularFile);
  }

  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return std::unexpected(IoErrorKind::InvalidFilename);
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return failure(errno);
  std::optional<Kept> kept;
  if (exists && S_ISREG(existing.st_mode)) {
    kept = Kept{static_cast<mode_t>(existing.st_mode & 0777), existing.st_uid, existing.st_gid};
  }

  Result written;
  if (auto unnamed = write_unnamed(dir.get(), name, content, kept, replace, stop)) {
    written = *unnamed;
  } else {
    written = write_named(dir.get(), name, content, kept, replace, stop);
  }
  if (!written) return written;
  // The new name is on disk only once the folder is; a file system that cannot sync a folder
  // (EINVAL) has nothing more to do.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return failure(errno);
  return {};
}

}  // namespace zandolo::track_io
