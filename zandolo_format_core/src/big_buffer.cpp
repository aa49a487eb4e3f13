#include "zandolo/format_core/detail/big_buffer.hpp"

#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zandolo::format_core::detail {

void advise_huge_pages([[maybe_unused]] const void* data,
                       [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t page = 4096;
  if (bytes < huge_page_bytes) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

namespace {
bool is_big(std::size_t bytes) { return bytes >= huge_page_bytes; }

#ifdef __linux__
constexpr std::size_t small_page_bytes = 4096;
std::size_t whole_small_pages(std::size_t bytes) {
  return (bytes + small_page_bytes - 1) / small_page_bytes * small_page_bytes;
}
#endif
}  // namespace

void* allocate_big(std::size_t bytes) {
  if (!is_big(bytes)) return ::operator new(bytes);
#ifdef __linux__
  // Mapped on its own and aligned to a huge page, so every whole huge page of the block can be
  // one; the slack mapped for the alignment is handed back at once, so an address-space limit
  // sees only the block. Its tail past the last whole huge page stays on small pages: rounding
  // it up would cost up to 2 MiB a block once written. Freed, it goes back to the system.
  if (bytes > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  const std::size_t length = whole_small_pages(bytes);
  const std::size_t mapped = length + huge_page_bytes;
  void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  const auto aligned = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
  if (aligned > start) munmap(area, aligned - start);
  const std::size_t after = start + mapped - (aligned + length);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + length), after);
  void* data = reinterpret_cast<void*>(aligned);
  advise_huge_pages(data, bytes);
  return data;
#else
  return ::operator new(bytes);
#endif
}

void free_big(void* data, std::size_t bytes) noexcept {
  if (!data) return;
  if (!is_big(bytes)) return ::operator delete(data);
#ifdef __linux__
  munmap(data, whole_small_pages(bytes));
#else
  ::operator delete(data);
#endif
}

}  // namespace zandolo::format_core::detail
