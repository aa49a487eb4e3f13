#pragma once

#include <cstddef>
#include <expected>
#include <span>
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
/// `target` (`IoErrorKind::AlreadyExists`) without writing. Safe on any thread.
[[nodiscard]] std::expected<void, IoErrorKind> write_file_atomically(
    const std::string& target, std::span<const std::byte> bytes, bool replace = true);

/// Writes all of `bytes` to a descriptor that is already open (standard output), retrying
/// short writes; the error kind when the descriptor refuses them (a full disk, /dev/full).
[[nodiscard]] std::expected<void, IoErrorKind> write_all(int fd, std::span<const std::byte> bytes);

}  // namespace zandolo::track_io
