#pragma once

// reader.h first: included through error/en.h, RapidJSON's headers carry "error/../" in their
// paths, and the UBSan suppression for its stack.h no longer matches them.
#include <rapidjson/reader.h>
//
#include <cstddef>
#include <cstdlib>
#include <new>

// The parser as the reader runs it: its input stream, its flags, and the allocator of its stack.
namespace zandolo::format_json {

// The whole text is checked as UTF-8 before the parse, so the parser need not check it again;
// without kParseStopWhenDoneFlag anything after the track is an error.
inline constexpr unsigned parse_flags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

/// The parser's stack grows through this. A failed growth throws std::bad_alloc, caught at the
/// reader's boundary, so the parser never goes on with a stack that did not grow (its own
/// allocator returns null, which it then writes through).
struct ThrowingAllocator {
  static constexpr bool kNeedFree = true;
  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    void* data = std::malloc(size);
    if (!data) throw std::bad_alloc();
    return data;
  }
  void* Realloc(void* data, std::size_t, std::size_t size) {
    if (size == 0) {
      std::free(data);
      return nullptr;
    }
    void* grown = std::realloc(data, size);
    if (!grown) throw std::bad_alloc();  // `data` stays the parser's, freed with it
    return grown;
  }
  static void Free(void* data) { std::free(data); }
};

using JsonParser =
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ThrowingAllocator>;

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
