#include "zandolo/track_io/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace zandolo::track_io {

std::string_view description(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "entity not found";
    case IoErrorKind::AlreadyExists: return "entity already exists";
    case IoErrorKind::PermissionDenied: return "permission denied";
    case IoErrorKind::IsADirectory: return "is a directory";
    case IoErrorKind::NotADirectory: return "not a directory";
    case IoErrorKind::InvalidFilename: return "invalid filename";
    case IoErrorKind::FilenameTooLong: return "filename too long";
    case IoErrorKind::TooManyLinks: return "too many levels of symbolic links";
    case IoErrorKind::Interrupted: return "operation interrupted";
    case IoErrorKind::OutOfMemory: return "out of memory";
    case IoErrorKind::FileTooLarge: return "file too large";
    case IoErrorKind::ResourceBusy: return "resource busy";
    case IoErrorKind::StorageFull: return "no storage space";
    case IoErrorKind::ReadOnlyFilesystem: return "read-only filesystem or storage medium";
    case IoErrorKind::StaleNetworkFileHandle: return "stale network file handle";
    case IoErrorKind::TimedOut: return "timed out";
    case IoErrorKind::WouldBlock: return "operation would block";
    case IoErrorKind::Unsupported: return "unsupported";
    case IoErrorKind::Other: return "other error";
  }
  return "other error";
}

IoErrorKind io_error_kind_from_errno(int error_number) {
  switch (error_number) {
    case ENOENT: return IoErrorKind::NotFound;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EINVAL: return IoErrorKind::InvalidFilename;
    case ENAMETOOLONG: return IoErrorKind::FilenameTooLong;
    case ELOOP: return IoErrorKind::TooManyLinks;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case EFBIG:
    case EOVERFLOW: return IoErrorKind::FileTooLarge;
    case EBUSY:
    case ETXTBSY: return IoErrorKind::ResourceBusy;
    case ENOSPC: return IoErrorKind::StorageFull;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ESTALE: return IoErrorKind::StaleNetworkFileHandle;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    default: return IoErrorKind::Other;
  }
}

FileBytes::FileBytes(std::size_t size) : data_(new std::byte[size == 0 ? 1 : size]), size_(size) {}

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// The most one read call takes: a load that is no longer wanted stops within about a
// millisecond of reading.
constexpr std::size_t read_chunk = std::size_t{1} << 20;

std::expected<SharedBytes, IoErrorKind> read_whole_file(const std::string& path,
                                                        std::stop_token stop) {
  // A path with a NUL byte cannot name a file.
  if (path.find('\0') != std::string::npos) return std::unexpected(IoErrorKind::InvalidFilename);
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(io_error_kind_from_errno(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(io_error_kind_from_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(IoErrorKind::IsADirectory);

  // Regular files say their size; pipes and the like grow as they come.
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 64 * 1024;
  auto bytes = std::make_shared<FileBytes>();
  try {
    *bytes = FileBytes(capacity);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoErrorKind::OutOfMemory);
  }
  std::size_t filled = 0;
  for (;;) {
    if (stop.stop_requested()) return std::unexpected(IoErrorKind::Interrupted);
    std::byte probe[4096];
    std::byte* target = filled < capacity ? bytes->data() + filled : probe;
    const std::size_t room =
        filled < capacity ? std::min(capacity - filled, read_chunk) : sizeof probe;
    const ssize_t got = ::read(file.fd, target, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_kind_from_errno(errno));
    }
    if (got == 0) break;
    if (target == probe) {
      // The file grew, or was never regular: double and carry on.
      try {
        FileBytes bigger(capacity * 2 + static_cast<std::size_t>(got));
        std::copy_n(bytes->data(), filled, bigger.data());
        std::copy_n(probe, got, bigger.data() + filled);
        capacity = capacity * 2 + static_cast<std::size_t>(got);
        *bytes = std::move(bigger);
      } catch (const std::bad_alloc&) {
        return std::unexpected(IoErrorKind::OutOfMemory);
      }
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled != capacity) {
    FileBytes exact(filled);
    std::copy_n(bytes->data(), filled, exact.data());
    *bytes = std::move(exact);
  }
  return SharedBytes(std::move(bytes));
}

}  // namespace zandolo::track_io
