#pragma once

// reader.h first: included through error/en.h, RapidJSON's headers carry "error/../" in their
// paths, and the UBSan suppression for its stack.h no longer matches them.
#include <rapidjson/reader.h>
//
#include <cstddef>

namespace zandolo::format_json {

/// The file's bytes for the parser: a NUL past the end, as the parser expects, without copying.
/// Unlike rapidjson::MemoryStream it lets the parser keep its position in a register while it
/// reads a string or a number (copy optimization); the handler then sees the position where that
/// token began.
struct ByteStream {
  using Ch = char;
  ByteStream(const char* data, std::size_t size) : src(data), begin(data), end(data + size) {}
  Ch Peek() const { return src == end ? '\0' : *src; }
  Ch Take() { return src == end ? '\0' : *src++; }
  std::size_t Tell() const { return static_cast<std::size_t>(src - begin); }
  // Writing is for in-place parsing, which the reader never asks for.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  const char* src;
  const char* begin;
  const char* end;
};

}  // namespace zandolo::format_json

template <>
struct rapidjson::StreamTraits<zandolo::format_json::ByteStream> {
  enum { copyOptimization = 1 };
};
