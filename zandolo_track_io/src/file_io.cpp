#include "zandolo/track_io/file_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace zandolo::track_io {

std::string_view description(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound:
      return "entity not found";
    case IoErrorKind::AlreadyExists:
      return "entity already exists";
    case IoErrorKind::PermissionDenied:
      return "permission denied";
    case IoErrorKind::IsADirectory:
      return "is a directory";
    case IoErrorKind::NotADirectory:
      return "not a directory";
    case IoErrorKind::NotARegularFile:
      return "not a regular file";
    case IoErrorKind::InvalidFilename:
      return "invalid filename";
    case IoErrorKind::FilenameTooLong:
      return "filename too long";
    case IoErrorKind::TooManyLinks:
      return "too many levels of symbolic links";
    case IoErrorKind::Interrupted:
      return "operation interrupted";
    case IoErrorKind::OutOfMemory:
      return "out of memory";
    case IoErrorKind::FileTooLarge:
      return "file too large";
    case IoErrorKind::ResourceBusy:
      return "resource busy";
    case IoErrorKind::StorageFull:
      return "no storage space";
    case IoErrorKind::ReadOnlyFilesystem:
      return "read-only filesystem or storage medium";
    case IoErrorKind::StaleNetworkFileHandle:
      return "stale network file handle";
    case IoErrorKind::TimedOut:
      return "timed out";
    case IoErrorKind::WouldBlock:
      return "operation would block";
    case IoErrorKind::Unsupported:
      return "unsupported";
    case IoErrorKind::Other:
      return "other error";
  }
  return "other error";
}

IoErrorKind io_error_kind_from_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    case EACCES:
    case EPERM:
      return IoErrorKind::PermissionDenied;
    case EISDIR:
      return IoErrorKind::IsADirectory;
    case ENOTDIR:
      return IoErrorKind::NotADirectory;
    case EINVAL:
      return IoErrorKind::InvalidFilename;
    case ENAMETOOLONG:
      return IoErrorKind::FilenameTooLong;
    case ELOOP:
      return IoErrorKind::TooManyLinks;
    case EINTR:
      return IoErrorKind::Interrupted;
    case ENOMEM:
      return IoErrorKind::OutOfMemory;
    case EFBIG:
    case EOVERFLOW:
      return IoErrorKind::FileTooLarge;
    case EBUSY:
    case ETXTBSY:
      return IoErrorKind::ResourceBusy;
    case ENOSPC:
      return IoErrorKind::StorageFull;
    case EROFS:
      return IoErrorKind::ReadOnlyFilesystem;
    case ESTALE:
      return IoErrorKind::StaleNetworkFileHandle;
    case ETIMEDOUT:
      return IoErrorKind::TimedOut;
    case EAGAIN:
      return IoErrorKind::WouldBlock;
    case ENOSYS:
    case EOPNOTSUPP:
      return IoErrorKind::Unsupported;
    default:
      return IoErrorKind::Other;
  }
}

namespace {

// A big file's bytes ask for 2 MiB pages where the system offers them: far fewer page faults
// when a read first touches them. Only a hint; without huge pages it all still works.
void advise_huge_pages(std::byte* data, std::size_t size) {
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (address + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (address + size) & ~(huge_page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void FileBytes::Free::operator()(std::byte* bytes) const { std::free(bytes); }

FileBytes::FileBytes(std::size_t size)
    : data_(static_cast<std::byte*>(std::malloc(std::max<std::size_t>(size, 1)))), size_(size) {
  if (!data_) throw std::bad_alloc();
  advise_huge_pages(data_.get(), size);
}

void FileBytes::resize(std::size_t size) {
  // realloc moves big blocks by remapping their pages, so growing never holds two copies.
  auto* moved = static_cast<std::byte*>(std::realloc(data_.get(), std::max<std::size_t>(size, 1)));
  if (!moved) throw std::bad_alloc();
  (void)data_.release();
  data_.reset(moved);
  if (size > size_) advise_huge_pages(moved, size);
  size_ = size;
}

std::size_t read_limit() {
  std::size_t limit = std::size_t{4} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) {
    limit =
        std::min(limit, static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size));
  }
  rlimit address_space{};
  if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    limit = std::min<std::size_t>(limit, address_space.rlim_cur / 2);
  }
  return limit;
}

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The most one read call takes: a load that is no longer wanted stops within about a
// millisecond of reading.
constexpr std::size_t read_chunk = std::size_t{1} << 20;
// Where a pipe or device starts, having no size to go by.
constexpr std::size_t first_unsized = std::size_t{64} << 10;

/// Reads what is there, up to `room` bytes; 0 at the end of the file. A pipe or device is
/// waited on as a blocking read would, but looking at `stop` every tenth of a second: a pipe
/// nobody has opened for writing yet waits for its writer, and ends when that writer closes.
std::expected<std::size_t, IoErrorKind> read_some(int fd, bool regular, std::byte* into,
                                                  std::size_t room, const std::stop_token& stop) {
  for (;;) {
    if (!regular) {
      pollfd ready{fd, POLLIN, 0};
      const int events = ::poll(&ready, 1, 100);
      if (events < 0 && errno != EINTR) return std::unexpected(io_error_kind_from_errno(errno));
      if (stop.stop_requested()) return std::unexpected(IoErrorKind::Interrupted);
      if (events <= 0) continue;
      if (ready.revents & POLLNVAL) return std::unexpected(IoErrorKind::Other);
      // A hang-up with nothing left to read is the writer's end of file.
      if (!(ready.revents & POLLIN)) return 0;
    }
    const ssize_t got = ::read(fd, into, room);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(io_error_kind_from_errno(errno));
    }
  }
}

}  // namespace

std::expected<SharedBytes, IoErrorKind> read_whole_file(const std::string& path,
                                                        std::stop_token stop, std::size_t limit) {
  // A path with a NUL byte cannot name a file.
  if (path.find('\0') != std::string::npos) return std::unexpected(IoErrorKind::InvalidFilename);
  // Without O_NONBLOCK opening a FIFO blocks until a writer comes, where no stop can reach it;
  // with it the open returns at once and read_some waits for the writer instead.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(io_error_kind_from_errno(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(io_error_kind_from_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoErrorKind::IsADirectory);
  const bool regular = S_ISREG(info.st_mode);
  if (regular && static_cast<std::uintmax_t>(info.st_size) > limit) {
    return std::unexpected(IoErrorKind::FileTooLarge);  // refused before a byte is read
  }

  try {
    // Regular files say their size; pipes and devices grow as they come.
    auto bytes = std::make_shared<FileBytes>(regular ? static_cast<std::size_t>(info.st_size)
                                                     : std::min(limit, first_unsized));
    std::size_t filled = 0;
    for (;;) {
      if (stop.stop_requested()) return std::unexpected(IoErrorKind::Interrupted);
      if (filled < bytes->size()) {
        const auto got = read_some(file.fd, regular, bytes->data() + filled,
                                   std::min(bytes->size() - filled, read_chunk), stop);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;  // the file ended early: it was cut short while read
        filled += *got;
        continue;
      }
      // Full: the file grew since it was measured, or has no size. Is there more?
      std::byte probe[4096];
      const auto got = read_some(file.fd, regular, probe, sizeof probe, stop);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      if (*got > limit - filled) return std::unexpected(IoErrorKind::FileTooLarge);
      bytes->resize(std::min(limit, std::max({filled * 2, filled + *got, first_unsized})));
      std::copy_n(probe, *got, bytes->data() + filled);
      filled += *got;
    }
    if (filled != bytes->size()) bytes->resize(filled);
    return SharedBytes(std::move(bytes));
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoErrorKind::OutOfMemory);
  }
}

std::expected<std::optional<FileReader>, IoErrorKind> FileReader::open(const std::string& path,
                                                                       std::size_t limit) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct stat info {};
  // Opening a pipe, even for a moment, lets in a writer waiting for a reader, and what it
  // writes is gone with the close: only what looks like a regular file is opened.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return std::nullopt;
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(io_error_kind_from_errno(errno));
  if (::fstat(file.fd, &info) != 0) return std::unexpected(io_error_kind_from_errno(errno));
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    return std::unexpected(IoErrorKind::FileTooLarge);
  }
  return FileReader(std::exchange(file.fd, -1), static_cast<std::size_t>(info.st_size), limit);
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      limit_(other.limit_),
      read_(other.read_) {}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, IoErrorKind> FileReader::read(std::span<std::byte> into) {
  const auto got = read_some(fd_, true, into.data(), std::min(into.size(), read_chunk), {});
  if (!got) return got;
  if (*got > limit_ - read_) return std::unexpected(IoErrorKind::FileTooLarge);
  read_ += *got;
  return got;
}

}  // namespace zandolo::track_io
