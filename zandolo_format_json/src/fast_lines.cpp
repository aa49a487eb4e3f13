// simdjson's On-Demand parser is compiled into this file for its haswell kernel, and only what
// is defined in this file and in simdjson.h is built for that kernel's instructions: every
// other header is taken in first, built for any processor, so a standard library function the
// compiler shares with the rest of the program never holds those instructions. The library calls
// in only where `runs_here` says so.
#include "fast_lines.hpp"

// Everything simdjson.h takes in, before the region below.
#include <strings.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <memory>
#include <new>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The instructions `runs_here` looks for, the haswell kernel's.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,pclmul,lzcnt,popcnt"))), \
                                 apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,pclmul,lzcnt,popcnt")
#endif
#define SIMDJSON_BUILTIN_IMPLEMENTATION haswell
// Inlined where the compiler sees fit, not forced: the standard library's pair, built outside
// the region, holds On-Demand's fields and may not have code of the region forced into it.
#define simdjson_inline inline
#include <simdjson.h>

namespace zandolo::format_json::fast_lines {

namespace ondemand = simdjson::ondemand;
using simdjson::SUCCESS;

struct PieceParser::State {
  // Written out, so they are built in the region: implicit ones would be built outside it.
  State() {}
  ~State() {}
  ondemand::parser parser;
  ondemand::document document;
};

namespace {

/// The key in the file is exactly `name`, with no escape in it.
template <std::size_t N>
bool is_key(const char* raw, const char (&name)[N]) {
  return std::memcmp(raw, name, N - 1) == 0 && raw[N - 1] == '"';
}

bool read_u32(ondemand::value& value, std::uint32_t& out) {
  std::uint64_t n = 0;
  if (value.get_uint64().get(n) != SUCCESS || n > 0xFFFF'FFFFu) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool read_byte(ondemand::value& value, std::uint8_t& out) {
  std::uint64_t n = 0;
  if (value.get_uint64().get(n) != SUCCESS || n > 0xFF) return false;
  out = static_cast<std::uint8_t>(n);
  return true;
}

/// On-Demand's own double, with the step simdjson's DOM parser takes after the point: eight
/// digits at once. Most coordinates have fifteen decimals or more, and a digit at a time they
/// took two fifths of the read. Accepts and gives exactly what On-Demand does.
simdjson::simdjson_result<double> parse_json_double(const std::uint8_t* src) {
  namespace numbers = simdjson::haswell::numberparsing;
  namespace chars = simdjson::haswell::jsoncharutils;
  const bool negative = *src == '-';
  src += std::uint8_t(negative);
  std::uint64_t i = 0;
  const std::uint8_t* p = src;
  p += numbers::parse_digit(*p, i);
  const bool leading_zero = i == 0;
  while (numbers::parse_digit(*p, i)) ++p;
  if (p == src) return simdjson::INCORRECT_TYPE;                    // no integer digits
  if (leading_zero && p != src + 1) return simdjson::NUMBER_ERROR;  // 0123
  std::int64_t exponent = 0;
  bool overflow;
  if (*p == '.') {
    ++p;
    const std::uint8_t* start_decimal_digits = p;
    if (!numbers::parse_digit(*p, i)) return simdjson::NUMBER_ERROR;  // no decimal digits
    ++p;
    if (numbers::is_made_of_eight_digits_fast(p)) {
      i = i * 100000000 + simdjson::haswell::parse_eight_digits_unrolled(p);
      p += 8;
    }
    while (numbers::parse_digit(*p, i)) ++p;
    exponent = -(p - start_decimal_digits);
    // More than 19 digits may have overflowed, the eight at once as well as one at a time.
    overflow = p - src - 1 > 19;
    if (overflow && leading_zero) {
      const std::uint8_t* start_digits = src + 2;
      while (*start_digits == '0') ++start_digits;
      overflow = start_digits - src > 19;
    }
  } else {
    overflow = p - src > 19;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool exp_neg = *p == '-';
    p += exp_neg || *p == '+';
    std::uint64_t exp = 0;
    const std::uint8_t* start_exp_digits = p;
    while (numbers::parse_digit(*p, exp)) ++p;
    if (p == start_exp_digits || p - start_exp_digits > 19) return simdjson::NUMBER_ERROR;
    exponent += exp_neg ? 0 - exp : exp;
  }
  if (chars::is_not_structural_or_whitespace(*p)) return simdjson::NUMBER_ERROR;
  overflow = overflow || exponent < simdjson::internal::smallest_power ||
             exponent > simdjson::internal::largest_power;
  double d;
  if (!overflow && numbers::compute_float_64(exponent, i, negative, d)) return d;
  if (!numbers::parse_float_fallback(src - std::uint8_t(negative), &d)) {
    return simdjson::NUMBER_ERROR;
  }
  return d;
}

/// Rounded to nearest as the full reader rounds. That reader's parser also refuses numbers
/// simdjson takes: an exponent past 308 however small the number ("0e999"), an integer part of
/// 309 digits or more; such texts are left to it. Any other number it refuses is past the
/// largest double, which simdjson refuses too, so only a zero or a huge value needs the look.
bool read_double(ondemand::value& value, double& out) {
  const char* text = value.raw_json_token().data();
  if (*text != '-' && (*text < '0' || *text > '9')) return false;  // not a number at all
  if (parse_json_double(reinterpret_cast<const std::uint8_t*>(text)).get(out) != SUCCESS)
    return false;
  if (out != 0.0 && out > -1e307 && out < 1e307) return true;
  std::size_t length = 0;
  int exponent = 0;
  bool in_exponent = false, negative_exponent = false;
  for (;; ++length) {
    const char c = text[length];
    if (c >= '0' && c <= '9') {
      if (in_exponent && exponent < 1000) exponent = exponent * 10 + (c - '0');
    } else if (c == 'e' || c == 'E') {
      in_exponent = true;
    } else if (c == '-') {
      negative_exponent = in_exponent;
    } else if (c != '.' && c != '+') {
      break;
    }
  }
  return length <= 300 && (negative_exponent || exponent <= 308);
}

/// true, false or a number 0 to 255; null is absent.
bool read_flag(ondemand::value& value, Flag& out) {
  ondemand::json_type type;
  if (value.type().get(type) != SUCCESS) return false;
  if (type == ondemand::json_type::null) {
    bool is_null = false;
    return value.is_null().get(is_null) == SUCCESS && is_null;
  }
  if (type == ondemand::json_type::boolean) {
    bool flag = false;
    if (value.get_bool().get(flag) != SUCCESS) return false;
    out = Flag{Flag::State::Bool, static_cast<std::uint8_t>(flag)};
    return true;
  }
  std::uint8_t number = 0;
  if (!read_byte(value, number)) return false;
  out = Flag{Flag::State::Number, number};
  return true;
}

/// An optional key given as null: absent, as if not written.
bool is_null(ondemand::value& value) {
  bool null = false;
  return value.is_null().get(null) == SUCCESS && null;
}

bool read_object_line(ondemand::value& element, ObjectLine& line) {
  ondemand::object object;
  if (element.get_object().get(object) != SUCCESS) return false;
  line = ObjectLine{};
  std::uint32_t seen = 0;
  // id, type, x1, y1, x2, y2 are required; every key at most once.
  constexpr std::uint32_t required = 0x3F;
  for (auto member : object) {
    // Used where it stands: a copy of a field or a value is written in narrow stores and read
    // back in one wide load, which the processor cannot forward; that stall was a fifth of the
    // read.
    if (member.error() != SUCCESS) return false;
    ondemand::field& field = member.value_unsafe();
    const char* raw = field.key().raw();
    ondemand::value& value = field.value();
    int index = -1;
    bool ok = false;
    switch (raw[0]) {
      case 'i':
        if (is_key(raw, "id")) index = 0, ok = read_u32(value, line.id);
        break;
      case 't':
        if (is_key(raw, "type")) index = 1, ok = read_byte(value, line.type) && line.type <= 2;
        break;
      case 'x':
        if (is_key(raw, "x1")) index = 2, ok = read_double(value, line.x1);
        if (is_key(raw, "x2")) index = 4, ok = read_double(value, line.x2);
        break;
      case 'y':
        if (is_key(raw, "y1")) index = 3, ok = read_double(value, line.y1);
        if (is_key(raw, "y2")) index = 5, ok = read_double(value, line.y2);
        break;
      case 'f':
        if (is_key(raw, "flipped")) index = 6, ok = read_flag(value, line.flipped);
        break;
      case 'l':
        if (is_key(raw, "leftExtended")) index = 7, ok = read_flag(value, line.left_extended);
        break;
      case 'r':
        if (is_key(raw, "rightExtended")) index = 8, ok = read_flag(value, line.right_extended);
        break;
      case 'e':
        if (is_key(raw, "extended")) {
          index = 9;
          ok = is_null(value) || (line.has_extended = read_byte(value, line.extended));
        }
        break;
      case 'm':
        if (is_key(raw, "multiplier")) {
          index = 10;
          ok = is_null(value) || (line.has_multiplier = read_double(value, line.multiplier));
        }
        break;
      case 'w':
        if (is_key(raw, "width")) {
          index = 11;
          ok = is_null(value) || (line.has_width = read_double(value, line.width));
        }
        break;
      default:
        break;
    }
    const std::uint32_t bit = std::uint32_t{1} << (index < 0 ? 31 : index);
    if (index < 0 || !ok || (seen & bit)) return false;
    seen |= bit;
  }
  return (seen & required) == required;
}

/// Elements 8 and 9 of a long acceleration line: kept by the format, skipped by the reader.
bool read_skipped(ondemand::value& value) {
  ondemand::json_type type;
  if (value.type().get(type) != SUCCESS) return false;
  if (type == ondemand::json_type::null) return is_null(value);
  if (type == ondemand::json_type::boolean) {
    bool flag = false;
    return value.get_bool().get(flag) == SUCCESS;
  }
  std::int64_t n = 0;
  return value.get_int64().get(n) == SUCCESS;
}

bool read_compact_line(ondemand::value& element, CompactLine& line) {
  ondemand::array array;
  if (element.get_array().get(array) != SUCCESS) return false;
  line = CompactLine{};
  std::size_t count = 0;
  for (auto item : array) {
    if (item.error() != SUCCESS) return false;
    ondemand::value& value = item.value_unsafe();  // not copied: see read_object_line
    bool ok = false;
    switch (count) {
      case 0:
        ok = read_byte(value, line.kind) && line.kind <= 2;
        break;
      case 1:
        if (line.kind == 2) {  // any id of a FaultyU32; never used
          std::int64_t id = 0;
          ok = value.get_int64().get(id) == SUCCESS && id >= -2147483648LL && id <= 0xFFFF'FFFFLL;
        } else {
          ok = read_u32(value, line.id);
        }
        break;
      case 2:
        ok = read_double(value, line.x1);
        break;
      case 3:
        ok = read_double(value, line.y1);
        break;
      case 4:
        ok = read_double(value, line.x2);
        break;
      case 5:
        ok = read_double(value, line.y2);
        break;
      case 6:
        ok = line.kind != 2 && read_byte(value, line.extension_bits);
        break;
      case 7:
        ok = line.kind != 2 && value.get_bool().get(line.flipped) == SUCCESS;
        break;
      case 8:
      case 9:
        ok = line.kind == 1 && read_skipped(value);
        break;
      case 10:
        ok = line.kind == 1 && read_u32(value, line.multiplier);
        break;
      default:
        break;
    }
    if (!ok) return false;
    ++count;
  }
  switch (line.kind) {
    case 0:
      return count == 8;
    case 1:
      return count == 8 || count == 11;
    default:
      return count == 6;
  }
}

/// Reads every element of the loaded piece through `read`; -1 on the first refusal.
template <class Record, class Read>
std::ptrdiff_t read_all(ondemand::document& document, Record* out, Read read) {
  ondemand::array array;
  if (document.get_array().get(array) != SUCCESS) return -1;
  std::ptrdiff_t count = 0;
  for (auto element : array) {
    if (element.error() != SUCCESS || !read(element.value_unsafe(), out[count])) return -1;
    ++count;
  }
  // Anything after the closing bracket means the piece was not whole elements.
  const char* where = nullptr;
  if (document.current_location().get(where) != simdjson::OUT_OF_BOUNDS) return -1;
  return count;
}

}  // namespace

PieceParser::PieceParser() : state_(new State) {}

PieceParser::~PieceParser() { delete state_; }

bool PieceParser::load(const char* text, std::size_t length) {
  static_assert(piece_padding >= simdjson::SIMDJSON_PADDING);
  // With room to spare, so pieces a little longer than the first need no new index.
  if (state_->parser.capacity() < length &&
      state_->parser.allocate(length + length / 2) != SUCCESS) {
    throw std::bad_alloc();
  }
  return state_->parser.iterate(text, length, length + piece_padding).get(state_->document) ==
         SUCCESS;
}

std::ptrdiff_t PieceParser::objects(const char* text, std::size_t length, ObjectLine* out) {
  if (!load(text, length)) return -1;
  return read_all(state_->document, out, read_object_line);
}

std::ptrdiff_t PieceParser::compact(const char* text, std::size_t length, CompactLine* out) {
  if (!load(text, length)) return -1;
  return read_all(state_->document, out, read_compact_line);
}

}  // namespace zandolo::format_json::fast_lines

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
