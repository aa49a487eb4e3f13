#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "zandolo/track_io/file_io.hpp"

namespace zandolo::track_io {

/// The one way files are written: the bytes go to a temporary file beside `target`, which is
/// flushed to disk and closed (each step checked) and then renamed over `target`. On any
/// failure the temporary file is removed and `target` is as it was: never a stub.
/// `replace` false refuses an existing `target` (`IoErrorKind::AlreadyExists`) without writing.
[[nodiscard]] std::expected<void, IoErrorKind> write_file_atomically(
    const std::string& target, std::span<const std::byte> bytes, bool replace = true);

/// Writes all of `bytes` to a descriptor that is already open (standard output), retrying
/// short writes; the error kind when the descriptor refuses them (a full disk, /dev/full).
[[nodiscard]] std::expected<void, IoErrorKind> write_all(int fd, std::span<const std::byte> bytes);

}  // namespace zandolo::track_io
