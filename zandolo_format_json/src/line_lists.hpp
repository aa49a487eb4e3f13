#pragma once

// The lines of a file as the parse reads them, before they are sorted into the track.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "zandolo/format_core/detail/big_buffer.hpp"
#include "zandolo/format_core/track.hpp"

namespace zandolo::format_json::line_lists {

/// Memory for one chunk. From 2 MiB on it is mapped on its own, aligned to 2 MiB, and only its
/// whole 2 MiB pages ask for huge pages: a tail on huge pages would cost up to 2 MiB a chunk,
/// which malloc's own use of huge pages (glibc.malloc.hugetlb=1) would otherwise give it.
/// Throws std::bad_alloc; give the same `bytes` back to free_chunk.
[[nodiscard]] void* allocate_chunk(std::size_t bytes);
void free_chunk(void* data, std::size_t bytes) noexcept;
/// Lets the system have the pages that lie wholly in [data, data + read) and past `released`
/// bytes from `data`; the new `released`. The memory stays the caller's, its bytes gone: for a
/// list being copied elsewhere, so the two are never both whole in memory.
std::size_t give_back_read(const void* data, std::size_t released, std::size_t read) noexcept;
/// Gives back the pages of a mapped chunk of `bytes` that lie between `released` and `read`
/// bytes from its start; the new `released`. The chunk is still freed with free_chunk.
std::size_t release_read(void* data, std::size_t bytes, std::size_t released,
                         std::size_t read) noexcept;

/// A list that grows by whole chunks, so the lines read so far are never copied while the file
/// is read. Small tracks get small chunks; from 2^Shift entries on every chunk has that size and
/// lies on huge pages.
template <typename T, std::size_t Shift = 16>
class ChunkedList {
 public:
  ChunkedList() = default;
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;
  ChunkedList(ChunkedList&& other) noexcept { swap(other); }
  ChunkedList& operator=(ChunkedList&& other) noexcept {
    ChunkedList gone(std::move(*this));
    swap(other);
    return *this;
  }
  ~ChunkedList() { release(); }

  void push_back(const T& value) {
    if (used_ == capacity_) add_chunk();
    new (chunks_.back() + used_++) T(value);
    ++size_;
  }
  /// The values of [data, data + count), a whole chunk at a time.
  void append(const T* data, std::size_t count) {
    while (count > 0) {
      if (used_ == capacity_) add_chunk();
      const std::size_t n = std::min(count, capacity_ - used_);
      std::memcpy(static_cast<void*>(chunks_.back() + used_), data, n * sizeof(T));
      used_ += n;
      size_ += n;
      data += n;
      count -= n;
    }
  }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const T& operator[](std::size_t i) const {
    if (i < growing_total) {
      const auto k = static_cast<std::size_t>(std::bit_width(i / first_size + 1) - 1);
      return chunks_[k][i - first_size * ((std::size_t{1} << k) - 1)];
    }
    i -= growing_total;
    return chunks_[growing_chunks + (i >> shift)][i & (chunk_size - 1)];
  }
  /// Hands out every entry in order and gives back what is done, 256 KiB at a time: the list
  /// and the one it is copied into are never both whole in memory, and little of each is held
  /// twice (a huge page of the copy is written while the same bytes of the list still stand).
  template <typename F>
  void drain(F&& f) {
    constexpr std::size_t batch = std::max<std::size_t>(1, (std::size_t{256} << 10) / sizeof(T));
    std::size_t left = size_;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const std::size_t n = std::min(left, chunk_capacity(c));
      std::size_t released = 0;
      for (std::size_t from = 0; from < n; from += batch) {
        const std::size_t to = std::min(n, from + batch);
        for (std::size_t i = from; i < to; ++i) f(chunks_[c][i]);
        released =
            release_read(chunks_[c], chunk_capacity(c) * sizeof(T), released, to * sizeof(T));
      }
      left -= n;
      free_chunk(chunks_[c], chunk_capacity(c) * sizeof(T));
      chunks_[c] = nullptr;
    }
    chunks_.clear();
    capacity_ = used_ = size_ = 0;
  }

 private:
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static constexpr std::size_t first_size = 256;
  static constexpr std::size_t growing_chunks = 8;  // 256 to 32768 entries
  static constexpr std::size_t growing_total =
      first_size * ((std::size_t{1} << growing_chunks) - 1);
  static constexpr std::size_t shift = Shift;
  static constexpr std::size_t chunk_size = std::size_t{1} << shift;

  static std::size_t chunk_capacity(std::size_t c) {
    return c < growing_chunks ? first_size << c : chunk_size;
  }

  void add_chunk() {
    chunks_.reserve(chunks_.size() + 1);  // no chunk may leak if this throws
    capacity_ = chunk_capacity(chunks_.size());
    chunks_.push_back(static_cast<T*>(allocate_chunk(capacity_ * sizeof(T))));
    used_ = 0;
  }

  void swap(ChunkedList& other) noexcept {
    chunks_.swap(other.chunks_);
    std::swap(capacity_, other.capacity_);
    std::swap(used_, other.used_);
    std::swap(size_, other.size_);
  }

  void release() {
    for (std::size_t c = 0; c < chunks_.size(); ++c)
      if (chunks_[c]) free_chunk(chunks_[c], chunk_capacity(c) * sizeof(T));
  }

  std::vector<T*> chunks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t size_ = 0;
};

/// The lines of one list of the file, as read, before the sort. A read that can tell about how
/// many lines a list holds puts them first into `solid_whole` and `scenery_whole`, made once
/// that size, which the track can then take over as they stand; what does not fit goes on in
/// the chunked lists.
struct LineLists {
  std::vector<format_core::SolidLine> solid_whole;
  ChunkedList<format_core::SolidLine> solid;  ///< after `solid_whole`
  /// The line ID of each solid line, both parts; in chunks of 2 MiB, mapped on their own, so
  /// they are given back as the sort takes the IDs.
  ChunkedList<std::uint32_t, 19> ids;
  std::vector<format_core::SceneryLine> scenery_whole;
  ChunkedList<format_core::SceneryLine> scenery;  ///< after `scenery_whole`

  [[nodiscard]] std::size_t solid_count() const { return solid_whole.size() + solid.size(); }
  [[nodiscard]] std::size_t scenery_count() const { return scenery_whole.size() + scenery.size(); }

  void add_solid(std::uint32_t id, const format_core::SolidLine& line) {
    solid.push_back(line);
    ids.push_back(id);
  }
};

}  // namespace zandolo::format_json::line_lists
