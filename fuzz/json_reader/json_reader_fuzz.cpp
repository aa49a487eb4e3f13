#include <cstddef>
#include <cstdint>
#include <span>

#include "zandolo/format_json/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto track = zandolo::format_json::reader::read(std::as_bytes(std::span(data, size)));
  if (!track) (void)debug_form(track.error());  // the error text must survive any input too
  return 0;
}
