#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "zandolo/track_io/file_io.hpp"

namespace zandolo::track_io {

/// The one way files are written: the bytes go to a file without a name in `target`'s folder
/// (a short-named temporary file where the file system has no such files), which is flushed to
/// disk and then linked or renamed to `target`; the folder is flushed after. On any failure
/// `target` is as it was, never a stub, and no temporary file is left, even when the process
/// is killed while it writes. A replaced file's permission bits are kept; a new file gets 0666
/// less the umask. A pipe, a device or a socket at `target` is refused
/// (`IoErrorKind::NotARegularFile`) without being opened. `replace` false refuses an existing
/// `target` (`IoErrorKind::AlreadyExists`) without writing. A stop requested on `stop` before
/// the file gets its name ends the write between chunks with `IoErrorKind::Interrupted`, as any
/// failure does: no file, and `target` as it was. Safe on any thread.
[[nodiscard]] std::expected<void, IoErrorKind> write_file_atomically(
    const std::string& target, std::span<const std::byte> bytes, bool replace = true,
    std::stop_token stop = {});

/// What writes a file's bytes into the open, empty file `fd`, with `write_all` say; it may be
/// called a second time, on a new file, where the first could not be given its name.
using FileContent = std::function<std::expected<void, IoErrorKind>(int fd)>;

/// The same, the bytes written by `content` as they are made: a big track is never whole in
/// memory.
[[nodiscard]] std::expected<void, IoErrorKind> write_file_atomically(const std::string& target,
                                                                     const FileContent& content,
                                                                     bool replace = true,
                                                                     std::stop_token stop = {});

/// Writes a file's bytes as they come, one `put` after another, as `write_all` does. A filler
/// `to_disk` is for a file that must reach the disk: a big one goes there straight from a
/// buffer of its own, past the page cache, and what is written is flushed on a thread of its
/// own every few MiB, so the flush before the rename waits for the last few MiB only. Its last
/// bytes and the failures of those flushes wait for `finish`, which it needs.
class FileFiller {
 public:
  FileFiller(int fd, const std::stop_token& stop, bool to_disk = false);
  ~FileFiller();
  FileFiller(const FileFiller&) = delete;
  FileFiller& operator=(const FileFiller&) = delete;
  [[nodiscard]] std::expected<void, IoErrorKind> put(std::span<const std::byte> bytes);
  /// Writes what is held and waits for the flushes under way; the first failure among them.
  [[nodiscard]] std::expected<void, IoErrorKind> finish();

 private:
  struct FreeStage {
    void operator()(std::byte* stage) const;
  };
  /// A buffer a big file is written from, aligned for writes past the page cache.
  using Stage = std::unique_ptr<std::byte[], FreeStage>;
  /// A new stage, or none where memory runs out.
  static Stage new_stage();
  struct Flusher;
  struct StageWriter;
  /// Writes `bytes` at the file's end, a MiB or a stage at a time.
  [[nodiscard]] std::expected<void, IoErrorKind> write_out(std::span<const std::byte> bytes);
  /// Writes a block, past the page cache where the file system allows it.
  [[nodiscard]] std::expected<void, IoErrorKind> write_block(const std::byte* block,
                                                             std::size_t size);
  /// Hands the full stage to the thread that writes, and goes on with another.
  [[nodiscard]] std::expected<void, IoErrorKind> hand_over_stage();
  /// Turns writing past the page cache on or off; false when the file system refuses.
  bool set_direct(bool on);
  /// Hands what is written so far to the flushing thread, started on the first call.
  void flush_behind();
  int fd_;
  const std::stop_token& stop_;
  bool to_disk_;
  // Touched by the thread that writes while it writes, by the filler only once it waits.
  bool direct_ = false, direct_tried_ = false;
  bool flush_behind_ = true;
  long long written_ = 0;
  std::unique_ptr<Flusher> flusher_;
  // The filler's own.
  Stage stage_;
  std::size_t staged_ = 0;
  std::unique_ptr<StageWriter> writer_;
  bool writer_failed_ = false;
};

/// Writes all of `bytes` to a descriptor that is already open (standard output), retrying
/// short writes; the error kind when the descriptor refuses them (a full disk, /dev/full), or
/// `IoErrorKind::Interrupted` when `stop` is requested between chunks.
[[nodiscard]] std::expected<void, IoErrorKind> write_all(int fd, std::span<const std::byte> bytes,
                                                         const std::stop_token& stop = {});

}  // namespace zandolo::track_io
