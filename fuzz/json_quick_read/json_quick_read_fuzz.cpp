// The quick read of line lists against the full reader: wherever the quick read gives an
// outcome, it is the full reader's, the same track or the same error. Pieces of a few bytes put
// seams everywhere: inside strings, between lists, past a list's end. Bytes handed over a few
// at a time put a read's end there too: a seam, a list's end or a member cut across two reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_json/detail/read_paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detail = zandolo::format_json::reader::detail;
  const auto bytes = std::as_bytes(std::span(data, size));
  const std::size_t piece = 1 + size % 61;
  const std::size_t read_size = 1 + (size / 61) % 97;
  const auto quick = detail::read_quick(bytes, {}, nullptr, piece, read_size);
  if (!quick) return 0;
  const auto full = detail::read_full(bytes, {}, nullptr);
  if (quick->has_value() != full.has_value()) std::abort();
  if (full.has_value() ? !zandolo::format_core::same_track(**quick, *full)
                       : quick->error() != full.error()) {
    std::abort();
  }
  return 0;
}
