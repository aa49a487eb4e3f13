#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace zandolo::track_io {

/// What went wrong reading a file, reduced to its kind; the details are dropped.
enum class IoErrorKind {
  NotFound,
  AlreadyExists,
  PermissionDenied,
  IsADirectory,
  NotADirectory,
  NotARegularFile,  ///< a pipe, a device, a socket: never written into
  InvalidFilename,
  FilenameTooLong,
  TooManyLinks,
  Interrupted,
  OutOfMemory,
  FileTooLarge,
  ResourceBusy,
  StorageFull,
  ReadOnlyFilesystem,
  StaleNetworkFileHandle,
  TimedOut,
  WouldBlock,
  Unsupported,
  Other,
};

/// One short lower-case phrase: "entity not found", "permission denied", "is a directory", ...
[[nodiscard]] std::string_view description(IoErrorKind kind);
[[nodiscard]] IoErrorKind io_error_kind_from_errno(int error_number);

/// A whole file's bytes, read once and then only read.
class FileBytes {
 public:
  FileBytes() = default;
  /// Throws std::bad_alloc when memory runs out.
  explicit FileBytes(std::size_t size);
  [[nodiscard]] std::span<const std::byte> bytes() const { return {data_.get(), size_}; }
  [[nodiscard]] std::byte* data() { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  /// Keeps the first bytes, in place where the allocator can, so a file that grows while it is
  /// read is never held twice. Throws std::bad_alloc, the old bytes kept, when memory runs out.
  void resize(std::size_t size);

 private:
  struct Free {
    void operator()(std::byte* bytes) const;
  };
  std::unique_ptr<std::byte[], Free> data_;  // not zeroed: the read writes every byte once
  std::size_t size_ = 0;
};

using SharedBytes = std::shared_ptr<const FileBytes>;

/// The most bytes a track file may have: half the physical memory, or half the address space
/// when the process has a limit on it (`ulimit -v`), and never more than 4 GiB. A bigger file
/// could not be parsed beside its own bytes; the limit also ends reading what never ends
/// (`/dev/zero`, a file appended to faster than it is read).
[[nodiscard]] std::size_t read_limit();

/// Reads the whole file at `path` (raw bytes of a Linux path). Blocking: never on the UI thread.
/// A regular file larger than `limit` is refused before any byte is read, and reading stops as
/// soon as more than `limit` bytes came (`IoErrorKind::FileTooLarge`); a file that grows while
/// it is read gives the bytes it had when reading caught up with it. A pipe is read until its
/// writer closes it, waiting for a writer if none has come yet. A requested `stop` ends the read
/// between chunks, or while it waits, with `IoErrorKind::Interrupted`.
[[nodiscard]] std::expected<SharedBytes, IoErrorKind> read_whole_file(
    const std::string& path, std::stop_token stop = {}, std::size_t limit = read_limit());

/// A regular file opened to be read a chunk at a time, for a reader that takes the bytes as they
/// come and never holds them all. Blocking: never on the UI thread.
class FileReader {
 public:
  /// Opens the file at `path` when it is a regular file, with read_whole_file's errors and its
  /// `limit`; absent, with nothing kept open, for anything else (read_whole_file reads that).
  [[nodiscard]] static std::expected<std::optional<FileReader>, IoErrorKind> open(
      const std::string& path, std::size_t limit = read_limit());
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader();

  /// Its size when it was opened.
  [[nodiscard]] std::size_t size() const { return size_; }
  /// Up to `into.size()` more bytes; 0 at the end, FileTooLarge past the limit.
  [[nodiscard]] std::expected<std::size_t, IoErrorKind> read(std::span<std::byte> into);

 private:
  FileReader(int fd, std::size_t size, std::size_t limit) : fd_(fd), size_(size), limit_(limit) {}
  int fd_;
  std::size_t size_;
  std::size_t limit_;
  std::size_t read_ = 0;
};

}  // namespace zandolo::track_io
