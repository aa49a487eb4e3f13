/*
 * Gets memory for list chunks and hands it back page by page while a list is being copied
 * elsewhere. The byte count alone decides whether a chunk is on the heap or mapped, so each
 * function taking that count must get the one the chunk was allocated with. The two give-back
 * functions return a new `released`, which the caller passes to the next call.
 */
#include "line_lists.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace zandolo::format_json::line_lists {

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t small_page = 4096;
std::size_t mapped_length(std::size_t bytes) {
  return (bytes + small_page - 1) & ~(small_page - 1);
}
}  // namespace

void* allocate_chunk(std::size_t bytes) {
  if (bytes < huge_page) return ::operator new(bytes);
  const std::size_t length = mapped_length(bytes);
  // One huge page more than needed, then the ends cut off so the chunk starts on a huge page.
  void* mapped = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto from = reinterpret_cast<std::uintptr_t>(mapped);
  // Rounds up to a 2 MiB boundary: a mapping at 0x201000 gives a chunk at 0x400000. The shift is
  // less than one huge page, so `length` bytes still fit behind it.
  const std::uintptr_t begin = (from + huge_page - 1) & ~(huge_page - 1);
  if (begin > from) ::munmap(mapped, begin - from);
  const std::uintptr_t past = from + length + huge_page;
  if (past > begin + length)
    ::munmap(reinterpret_cast<void*>(begin + length), past - begin - length);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(begin), length & ~(huge_page - 1), MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(begin);
}

std::size_t release_read(void* data, std::size_t bytes, std::size_t released,
                         std::size_t read) noexcept {
  if (bytes < huge_page) return released;  // from the heap: freed whole
  // Rounded down, so a page only partly read stays: a `read` of 10000 gives back 8192 bytes.
  const std::size_t to = read & ~(small_page - 1);
  if (to <= released) return released;
  ::munmap(static_cast<char*>(data) + released, to - released);
  return to;
}

std::size_t give_back_read(const void* data, std::size_t released, std::size_t read) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // `data` need not start on a page, so the range is rounded inwards and pages shared with
  // neighbouring bytes are kept. With data at 0x1100 and `read` 0x3000, pages 0x2000 to 0x4000 go
  // and 0x2f00 is returned.
  const std::uintptr_t from = (start + released + small_page - 1) & ~(small_page - 1);
  const std::uintptr_t to = (start + read) & ~(small_page - 1);
  if (to <= from) return released;
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  return to - start;
}

void free_chunk(void* data, std::size_t bytes) noexcept {
  if (!data) return;
  if (bytes < huge_page) return ::operator delete(data);
  ::munmap(data, mapped_length(bytes));
}

}  // namespace zandolo::format_json::line_lists
