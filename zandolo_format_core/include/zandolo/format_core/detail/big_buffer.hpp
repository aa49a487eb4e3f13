#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

// Memory for a million lines. Fresh 4 KiB pages cost more than filling them with lines read from
// a file, so big blocks ask for 2 MiB pages where the system offers them (transparent huge
// pages in madvise mode). Only a hint: without huge pages everything works the same.
namespace zandolo::format_core::detail {

inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

/// Asks for huge pages on [data, data + bytes) before anything is written there; does nothing
/// below one huge page.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

/// Room for `bytes`, on huge pages from one huge page on. Throws std::bad_alloc like operator
/// new; give the same `bytes` back to free_big.
[[nodiscard]] void* allocate_big(std::size_t bytes);
void free_big(void* data, std::size_t bytes) noexcept;

/// A std::vector allocator for lists that may hold a million lines.
template <class T>
struct BigBufferAllocator {
  using value_type = T;
  BigBufferAllocator() = default;
  template <class U>
  BigBufferAllocator(const BigBufferAllocator<U>&) noexcept {}
  [[nodiscard]] T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_big(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_big(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BigBufferAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using BigVector = std::vector<T, BigBufferAllocator<T>>;

/// Frees what allocate_big gave, given its length.
struct BigFree {
  std::size_t bytes = 0;
  void operator()(void* data) const noexcept { free_big(data, bytes); }
};

/// Room for `count` plain values, left unwritten so no page is touched before it is filled.
template <class T>
using BigArray = std::unique_ptr<T[], BigFree>;

template <class T>
[[nodiscard]] BigArray<T> make_big_array(std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
  const std::size_t bytes = count * sizeof(T);
  return BigArray<T>(static_cast<T*>(allocate_big(bytes)), BigFree{bytes});
}

}  // namespace zandolo::format_core::detail
