#pragma once

#include <cstddef>
#include <expected>
#include <memory>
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
  explicit FileBytes(std::size_t size);
  [[nodiscard]] std::span<const std::byte> bytes() const { return {data_.get(), size_}; }
  [[nodiscard]] std::byte* data() { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::byte[]> data_;  // not zeroed: the read writes every byte once
  std::size_t size_ = 0;
};

using SharedBytes = std::shared_ptr<const FileBytes>;

/// Reads the whole file at `path` (raw bytes of a Linux path). Blocking: never on the UI thread.
/// Reads in chunks and gives up with `Interrupted` at the first chunk after `stop` is requested.
[[nodiscard]] std::expected<SharedBytes, IoErrorKind> read_whole_file(const std::string& path,
                                                                      std::stop_token stop = {});

}  // namespace zandolo::track_io
