#include "zandolo/format_core/written.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace zandolo::format_core {

void advise_output_pages([[maybe_unused]] const void* data,
                         [[maybe_unused]] std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20, page = 4096;
  if (size < huge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  // Only a hint: without huge pages the output is written all the same.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace zandolo::format_core
