#pragma once

#include <cstddef>
#include <expected>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandolo/format_core/detail/big_buffer.hpp"

namespace zandolo::format_core {

/// A written file's bytes, in room made for the most the file can take: pages past the end of
/// what was written are never touched.
class WrittenBytes {
 public:
  WrittenBytes() = default;
  [[nodiscard]] const char* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::string_view text() const { return {data_.get(), size_}; }
  operator std::string_view() const { return text(); }

  friend bool operator==(const WrittenBytes& a, const WrittenBytes& b) {
    return a.text() == b.text();
  }
  friend bool operator==(const WrittenBytes& a, std::string_view b) { return a.text() == b; }
  template <class Stream>
  friend Stream& operator<<(Stream& out, const WrittenBytes& bytes) {
    out << bytes.text();
    return out;
  }

 private:
  template <class Fill>
  friend void fill_bytes(WrittenBytes& bytes, std::size_t most, Fill fill);
  detail::BigArray<char> data_;
  std::size_t size_ = 0;
};

/// A track written in one format: the file's bytes and what the format could not hold of it.
struct Written {
  WrittenBytes bytes;
  /// One line each, worded to follow the input's name: `the .trk format has no title; dropped`.
  std::vector<std::string> losses;

  [[nodiscard]] std::span<const std::byte> view() const {
    return std::as_bytes(std::span(bytes.data(), bytes.size()));
  }
};

/// Writes a file of at most `most` bytes into `bytes` in one pass: `fill` gets room for `most`
/// bytes and returns the end of what it wrote. Only the pages written are ever touched. `fill`
/// may allocate and throw: it writes into memory of its own, not into a string's.
template <class Fill>
void fill_bytes(WrittenBytes& bytes, std::size_t most, Fill fill) {
  // Big blocks come on huge pages: the first write to each fresh 4 KiB page costs as much as
  // the formatting that fills it.
  auto room = detail::make_big_array<char>(most);
  const char* end = fill(room.get());
  bytes.size_ = static_cast<std::size_t>(end - room.get());
  bytes.data_ = std::move(room);
}

/// How many of something a loss line counts: "1 layer", "3 layers".
[[nodiscard]] inline std::string count_text(std::size_t count, std::string_view one,
                                            std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

/// A value the format cannot store in any form, so no file is written: `line 3: the JSON format
/// has no coordinate NaN`.
struct WriteError {
  std::string message;
  bool operator==(const WriteError&) const = default;
};

/// The message of a write whose stop was requested before it was through.
inline constexpr std::string_view write_cancelled = "cancelled";

/// Runs `write`, a writer's whole work, with running out of memory as its error: no exception
/// leaves a writer, and the caller keeps running and says so.
template <class Write>
auto out_of_memory_as_error(Write&& write) -> decltype(write()) {
  try {
    return write();
  } catch (const std::bad_alloc&) {
    return std::unexpected(WriteError{"out of memory"});
  }
}

}  // namespace zandolo::format_core
