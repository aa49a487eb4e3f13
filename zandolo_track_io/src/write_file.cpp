#include "zandolo/track_io/write_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zandolo::track_io {

std::expected<void, IoErrorKind> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_kind_from_errno(errno));
    }
    if (wrote == 0) return std::unexpected(IoErrorKind::StorageFull);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::expected<void, IoErrorKind> write_file_atomically(const std::string& target,
                                                       std::span<const std::byte> bytes,
                                                       bool replace) {
  if (target.empty() || target.find('\0') != std::string::npos) {
    return std::unexpected(IoErrorKind::InvalidFilename);
  }
  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (exists && !replace) return std::unexpected(IoErrorKind::AlreadyExists);
  // Through a link the file it names is replaced, beside itself, and the link stays a link.
  if (exists && S_ISLNK(existing.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      const std::string file(resolved);
      std::free(resolved);
      return write_file_atomically(file, bytes, replace);
    }
  }
  // Special files (a terminal, /dev/null, /dev/full) cannot be renamed over: write straight
  // into them and report what they say.
  if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(IoErrorKind::IsADirectory);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error_kind_from_errno(errno));
    auto wrote = write_all(fd, bytes);
    if (::close(fd) != 0 && wrote) wrote = std::unexpected(io_error_kind_from_errno(errno));
    return wrote;
  }

  // The temporary file lies beside the target, so the rename stays on one file system.
  std::vector<char> temporary(target.begin(), target.end());
  for (const char c : std::string_view(".XXXXXX")) temporary.push_back(c);
  temporary.push_back('\0');
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error_kind_from_errno(errno));
  const auto fail = [&](int error_number) -> std::expected<void, IoErrorKind> {
    ::unlink(temporary.data());
    return std::unexpected(io_error_kind_from_errno(error_number));
  };
  if (const auto wrote = write_all(fd, bytes); !wrote) {
    ::close(fd);
    ::unlink(temporary.data());
    return std::unexpected(wrote.error());
  }
  // mkostemp makes the file private; a written track gets the usual mode (0666 less umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) {
    const int error_number = errno;
    ::close(fd);
    return fail(error_number);
  }
  if (::close(fd) != 0) return fail(errno);
  if (replace) {
    if (::rename(temporary.data(), target.c_str()) != 0) return fail(errno);
    return {};
  }
  // A file that appeared at the target since the check above is kept, not replaced.
  if (::renameat2(AT_FDCWD, temporary.data(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return fail(errno);
    if (::rename(temporary.data(), target.c_str()) != 0) return fail(errno);  // no such rename here
  }
  return {};
}

}  // namespace zandolo::track_io
