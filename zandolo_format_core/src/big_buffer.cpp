#include "zandolo/format_core/detail/big_buffer.hpp"

#include <cstdint>
#include <cstdlib>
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
}  // namespace

void* allocate_big(std::size_t bytes) {
  if (!is_big(bytes)) return ::operator new(bytes);
  // Aligned, so every whole huge page of the block can be one. The tail past the last whole
  // one stays on small pages: rounding it up would cost up to 2 MiB a block once written.
  void* data = nullptr;
  if (posix_memalign(&data, huge_page_bytes, bytes) != 0) {
    // The alignment costs up to a huge page more of address space, which a process under a
    // limit may not have: unaligned room still holds the lines.
    data = std::malloc(bytes);
    if (!data) throw std::bad_alloc();
  }
  advise_huge_pages(data, bytes);
  return data;
}

void free_big(void* data, std::size_t bytes) noexcept {
  if (!data) return;
  if (!is_big(bytes)) return ::operator delete(data);
  std::free(data);
}

}  // namespace zandolo::format_core::detail
