/*
 * Reads a track from JSON events in one pass. A value event asks begin_value where the value
 * belongs, checks its type and range, then stores it through the destination of the matching table
 * row. A stack of frames tracks the open records and lists: push_record clears the shared slot of
 * a record as it opens, and end_record passes the filled slot on as it closes. Values under
 * unknown keys are walked with a depth count and not stored. An event that returns false ends the
 * parse, leaving either a message and offset or the cancelled flag.
 */
#include "handler.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "json_array_line.hpp"
#include "numbers.hpp"
#include "zandolo/format_core/debug_text.hpp"

namespace zandolo::format_json::event_handler {
namespace {

using schema::FaultyBool;
using schema::FaultyU32;
using schema::Field;
using schema::Record;
using schema::RecordSchema;
using schema::ValueKind;

/// Records between two looks at the stop flag: a few milliseconds of parsing.
constexpr std::size_t records_per_stop_check = 4096;

// Shared by String and Key, so a bad escape reads the same in a value and in a key.
constexpr const char* lone_surrogate_message = "The surrogate pair in string is invalid.";

/// A "\uDC00" escape alone decodes to bytes that are not UTF-8; the parser lets it through.
bool has_lone_surrogate(const char* text, std::size_t size) {
  const char* end = text + size;
  for (const char* p = text;
       (p = static_cast<const char*>(std::memchr(p, '\xED', static_cast<std::size_t>(end - p))));) {
    if (++p < end && static_cast<unsigned char>(*p) >= 0xA0) return true;
  }
  return false;
}

// Words the "found" half of a type error. A fraction or exponent makes the text a floating point,
// shown in its shortest form, or as written when it has no double value.
std::string describe_number(std::string_view text) {
  if (numbers::is_integer_text(text)) return "integer `" + std::string(text) + "`";
  const auto value = numbers::to_double(text);
  return "floating point `" + (value ? numbers::shortest_text(*value) : std::string(text)) + "`";
}

// Words the "expected" half of a type error. The kinds that break out have no wording here:
// wrong_type_message handles the two Faulty kinds before calling this, and each event accepts Any.
std::string expected_text(schema::ValueKind kind, Record record) {
  switch (kind) {
    case ValueKind::Text:
      return "a string";
    case ValueKind::Bool:
      return "a boolean";
    case ValueKind::Byte:
      return "u8";
    case ValueKind::U32:
      return "u32";
    case ValueKind::Double:
      return "f64";
    case ValueKind::Float:
      return "f32";
    case ValueKind::FaultyU32:
    case ValueKind::FaultyBool:
    case ValueKind::Any:
      break;
    case ValueKind::Record:
      return std::string(schema::schema_of(record).expecting);
    case ValueKind::List:
      return "a sequence";
  }
  return "";
}

}  // namespace

// Nothing here resets the frames, the skip state or the assembly, so a Handler serves for one
// parse.
rapidjson::ParseResult Handler::parse() {
  JsonParser json;
  return json.Parse<parse_flags>(stream_, *this);
}

// Elements of a list and the top-level value keep the default required = true, so a null there is
// a type error.
bool Handler::Null() {
  token_ = Token::Literal;
  if (skip_depth_ > 0) return true;
  Target t;
  if (!begin_value(t)) return false;
  if (t.kind == ValueKind::Any || !t.required) return true;  // null is an absent optional key
  return wrong_type(t, "null");
}

bool Handler::Bool(bool value) {
  token_ = Token::Literal;
  if (skip_depth_ > 0) return true;
  Target t;
  if (!begin_value(t)) return false;
  switch (t.kind) {
    case ValueKind::Bool:
      if (t.destination && t.destination->flag) t.destination->flag(records_, value);
      return true;
    case ValueKind::FaultyBool:
      // The first member tells the two spellings apart: false here for a real bool, true in
      // RawNumber for a number.
      if (t.destination && t.destination->faulty_bool)
        t.destination->faulty_bool(records_, FaultyBool{false, value, 0});
      return true;
    case ValueKind::Any:
      return true;
    default:
      return wrong_type(t, value ? "boolean `true`" : "boolean `false`");
  }
}

bool Handler::RawNumber(const char* data, rapidjson::SizeType size, bool) {
  const std::string_view text(data, size);
  token_ = Token::Number;
  number_length_ = size;
  if (skip_depth_ > 0) return check_skipped_number(text);
  Target t;
  if (!begin_value(t)) return false;
  switch (t.kind) {
    case ValueKind::Double:
    case ValueKind::Float: {
      // An empty result means the text has no finite double. Otherwise the row's setter decides
      // the precision: number takes the double, single takes it narrowed to float.
      const auto value = numbers::to_double(text);
      if (!value) return fail_here("number out of range");
      if (!t.destination) return true;
      if (t.destination->number) t.destination->number(records_, *value);
      if (t.destination->single) t.destination->single(records_, numbers::to_float(*value));
      return true;
    }
    case ValueKind::Byte:
    case ValueKind::U32: {
      // The spelling is tested before the range, which gives two different errors: for a Byte, 1.5
      // is an invalid type and 256 an invalid value. A negative zero passes because only its
      // magnitude counts.
      if (!numbers::is_integer_text(text)) return wrong_type(t, describe_number(text));
      const auto integer = numbers::parse_integer(text);
      const std::uint64_t max = t.kind == ValueKind::Byte ? 0xFF : 0xFFFF'FFFF;
      if (!integer || (integer->negative && integer->magnitude != 0) || integer->magnitude > max) {
        return fail_here("invalid value: integer `" + std::string(text) + "`, expected " +
                         (t.kind == ValueKind::Byte ? "u8" : "u32"));
      }
      return set_integer(t, static_cast<std::uint32_t>(integer->magnitude));
    }
    case ValueKind::FaultyU32: {
      const auto integer =
          numbers::is_integer_text(text) ? numbers::parse_integer(text) : std::nullopt;
      // Two ranges are taken: 0 to 4294967295 flagged true, and -2147483648 to -1 flagged false
      // with the sign put back. So -1 is kept as {false, -1}, while -2147483649 and 1.5 fail.
      // Negative zero falls in the first range.
      std::optional<FaultyU32> value;
      if (integer && (!integer->negative || integer->magnitude == 0) &&
          integer->magnitude <= 0xFFFF'FFFF) {
        value = FaultyU32{true, static_cast<std::int64_t>(integer->magnitude)};
      } else if (integer && integer->negative && integer->magnitude <= 0x8000'0000) {
        value = FaultyU32{false, -static_cast<std::int64_t>(integer->magnitude)};
      } else {
        return fail_here("data did not match any variant of untagged enum FaultyU32");
      }
      if (t.destination && t.destination->faulty_u32) t.destination->faulty_u32(records_, *value);
      return true;
    }
    case ValueKind::FaultyBool: {
      const auto integer =
          numbers::is_integer_text(text) ? numbers::parse_integer(text) : std::nullopt;
      if (!integer || (integer->negative && integer->magnitude != 0) || integer->magnitude > 0xFF)
        return fail_here("data did not match any variant of untagged enum FaultyBool");
      if (t.destination && t.destination->faulty_bool) {
        t.destination->faulty_bool(
            records_, FaultyBool{true, false, static_cast<std::uint8_t>(integer->magnitude)});
      }
      return true;
    }
    case ValueKind::Any:
      return check_skipped_number(text);
    default:
      return wrong_type(t, describe_number(text));
  }
}

bool Handler::String(const char* data, rapidjson::SizeType size, bool) {
  token_ = Token::String;
  // This check stands before the skip test so that strings inside values nobody keeps are held to
  // it too.
  if (has_escapes_ && has_lone_surrogate(data, size)) return fail_here(lone_surrogate_message);
  if (skip_depth_ > 0) return true;
  Target t;
  if (!begin_value(t)) return false;
  const std::string_view text(data, size);
  if (t.kind == ValueKind::Text) {
    if (t.destination && t.destination->text) t.destination->text(records_, text);
    return true;
  }
  if (t.kind == ValueKind::Any) return true;
  return wrong_type(t, "string " + format_core::quoted_text(text));
}

bool Handler::StartObject() {
  // Inside a skipped value each opening bracket adds one and each closing one takes one off, so
  // normal reading resumes when the count is back at zero. No frame is pushed meanwhile.
  if (skip_depth_ > 0) return ++skip_depth_, true;
  token_ = Token::Bracket;  // an element too many fails at its bracket
  Target t;
  if (!begin_value(t)) return false;
  // The count starts at 1 for the bracket just opened, which will have its own closing event or
  // equivalent.
  if (t.kind == ValueKind::Any) return skip_depth_ = 1, skip_nested_value();
  if (t.kind != ValueKind::Record || t.record == Record::ArrayLine)
    return wrong_type_at_bracket(t, "map");
  return push_record(t, Form::Object);
}

bool Handler::Key(const char* data, rapidjson::SizeType size, bool) {
  token_ = Token::String;
  if (has_escapes_ && has_lone_surrogate(data, size)) return fail_here(lone_surrogate_message);
  if (skip_depth_ > 0) return true;
  Frame& top = frames_[depth_ - 1];
  const RecordSchema& schema = schema::schema_of(top.record);
  // The search is given the position after the last known key, 0 for a fresh frame because field
  // starts at -1. An unknown key leaves field unchanged.
  const int index = schema::find_key(schema, std::string_view(data, size), top.field + 1);
  if (index < 0) {
    skip_next_ = true;  // a key of a later or another editor: its value is checked, not kept
    return true;
  }
  // One bit per table row, so a record's table can hold at most 32 keys.
  const std::uint32_t bit = std::uint32_t{1} << index;
  if (top.seen & bit)
    return fail_here("duplicate field `" + std::string(schema.fields[index].key) + "`");
  top.seen |= bit;
  // begin_value reads this index to find the row of the value that follows, so it must be set
  // before that value arrives.
  top.field = static_cast<std::int8_t>(index);
  return true;
}

bool Handler::EndObject(rapidjson::SizeType) {
  if (skip_depth_ > 0) return --skip_depth_, true;
  const Frame& top = frames_[depth_ - 1];
  const RecordSchema& schema = schema::schema_of(top.record);
  // With required 1011 and seen 0001 in binary, missing is 1010; its lowest set bit is 1, so the
  // error names fields[1].
  if (const std::uint32_t missing = schema.required & ~top.seen) {
    const auto first = static_cast<std::size_t>(std::countr_zero(missing));  // in key order
    return fail_at_bracket("missing field `" + std::string(schema.fields[first].key) + "`");
  }
  return end_record();
}

bool Handler::StartArray() {
  if (skip_depth_ > 0) return ++skip_depth_, true;
  token_ = Token::Bracket;  // an element too many fails at its bracket
  Target t;
  if (!begin_value(t)) return false;
  switch (t.kind) {
    case ValueKind::Any:
      return skip_depth_ = 1, skip_nested_value();
    case ValueKind::Record:
      // A record may also be written as an array, its elements matched to the table rows by
      // position.
      return push_record(t, Form::Positional);
    case ValueKind::List:
      // A list row may only note that the list was given ("riders": [] means no riders).
      if (t.destination && t.destination->flag) t.destination->flag(records_, true);
      return push(Frame{t.record, Form::List});
    default:
      return wrong_type_at_bracket(t, "sequence");
  }
}

bool Handler::EndArray(rapidjson::SizeType) {
  if (skip_depth_ > 0) return --skip_depth_, true;
  const Frame& top = frames_[depth_ - 1];
  // A list only gives up its frame: its records were handed over one by one as they closed.
  if (top.form == Form::List) return --depth_, true;
  if (top.record == Record::ArrayLine) {
    // line_kind_ still holds the previous line's kind when the array is empty, so it counts only
    // once element 0 has been read.
    const auto kind = top.count > 0 ? std::optional<std::uint8_t>(line_kind_) : std::nullopt;
    if (auto message = json_array_line::check_length(kind, top.count))
      return fail_at_bracket(std::move(*message));
  } else {
    const RecordSchema& schema = schema::schema_of(top.record);
    // Only a short array can get here, since begin_value refuses an element past the last row.
    // Optional fields count too and need at least a null.
    if (top.count < schema.fields.size()) {
      return fail_at_bracket("invalid length " + std::to_string(top.count) + ", expected " +
                             std::string(schema.count_text));
    }
  }
  return end_record();
}

// Resolves the target of the value that begins now. It uses up skip_next_ and advances the element
// count, so it must run exactly once per value and not at all inside a skipped one.
bool Handler::begin_value(Target& t) {
  if (skip_next_) {
    skip_next_ = false;
    t.kind = ValueKind::Any;
    return true;
  }
  if (depth_ == 0) {
    t.kind = ValueKind::Record;
    t.record = Record::Track;
    return true;
  }
  Frame& top = frames_[depth_ - 1];
  if (top.form == Form::List) {
    t.kind = ValueKind::Record;
    t.record = top.record;
    return true;
  }
  const Field* field = nullptr;
  if (top.form == Form::Object) {
    field = &schema::schema_of(top.record).fields[static_cast<std::size_t>(top.field)];
  } else {
    // The count goes up before the element is read, so at the closing bracket it equals the number
    // of elements begun.
    const std::size_t index = top.count++;
    if (top.record == Record::ArrayLine) {
      if (index == 0) {
        t.kind = ValueKind::Byte;
        t.line_kind = true;
        return true;
      }
      // Depends on line_kind_, which element 0 has already set; an element 0 of the wrong type or
      // kind has ended the parse by then.
      field = json_array_line::element(line_kind_, index);
      if (!field) return fail_here("trailing characters");
    } else {
      const auto& fields = schema::schema_of(top.record).fields;
      if (index >= fields.size()) return fail_here("trailing characters");
      top.field = static_cast<std::int8_t>(index);
      field = &fields[index];
    }
  }
  t.kind = field->kind;
  t.record = field->record;
  t.required = field->required;
  t.destination = &field->destination;
  return true;
}

bool Handler::push(const Frame& frame) {
  // The records nest four deep at most, so only a broken table could reach this.
  if (depth_ == max_depth) return fail_at_bracket("recursion limit exceeded");
  frames_[depth_++] = frame;
  return true;
}

// Each slot is reset on opening so that keys left out do not keep the values of the record before.
// There is one slot per record type, so a record must not nest inside its own type.
bool Handler::push_record(const Target& t, Form form) {
  switch (t.record) {
    case Record::Track:
    case Record::LegacyZoomTrigger:
      break;
    case Record::Line:
      records_.line = schema::LineFields{};
      break;
    case Record::Layer:
      records_.layer = schema::LayerFields{};
      break;
    case Record::Rider:
      records_.rider = schema::RiderFields{};
      break;
    case Record::V2:
      records_.v2 = schema::V2{};
      // Kept in a member because the Target is gone by the time the record closes.
      v2_destination_ = t.destination;
      break;
    case Record::Trigger:
      records_.trigger = schema::TriggerFields{};
      break;
    case Record::ArrayLine:
      records_.array_line = schema::ArrayLine{};
      break;
  }
  return push(Frame{t.record, form});
}

bool Handler::end_record() {
  // The look comes at records 4096, 8192 and so on, before the closing record is handed over, so a
  // stopped read drops that record.
  if (++records_closed_ % records_per_stop_check == 0) {
    if (stop_.stop_requested()) return cancel();
    if (progress_) progress_->done.store(stream_.Tell(), std::memory_order_relaxed);
  }
  switch (frames_[--depth_].record) {
    case Record::Track:
    case Record::LegacyZoomTrigger:
      break;
    case Record::Line:
      assembly_.add_line(records_.line);
      break;
    case Record::ArrayLine:
      assembly_.add_array_line(records_.array_line, line_kind_);
      break;
    case Record::Layer:
      assembly_.add_layer(std::move(records_.layer));
      break;
    case Record::Rider:
      assembly_.add_rider(records_.rider);
      break;
    case Record::V2:
      // The enclosing record is still open in its own slot, so the finished point can be written
      // straight into it.
      if (v2_destination_ && v2_destination_->point) v2_destination_->point(records_, records_.v2);
      break;
    case Record::Trigger:
      assembly_.check_trigger(records_.trigger);
      break;
  }
  return true;
}

// The narrowing below loses nothing, as element 0 is a Byte and RawNumber has already capped it at
// 255.
bool Handler::set_integer(const Target& t, std::uint32_t value) {
  if (t.line_kind) {
    line_kind_ = static_cast<std::uint8_t>(value);
    if (auto message = json_array_line::check_kind(line_kind_))
      return fail_here(std::move(*message));
    return true;
  }
  if (t.destination && t.destination->integer) t.destination->integer(records_, value);
  return true;
}

// Failures. A value's failure points at its last byte, a bracket's at the bracket itself.

bool Handler::fail(std::string message, std::size_t offset) {
  // Returning false lets a caller report and stop the parse in one return statement.
  error_message = std::move(message);
  error_offset = offset;
  return false;
}

bool Handler::fail_here(std::string message) {
  const std::size_t at = stream_.Tell();
  // The last byte is found by token: after a null at bytes 10 to 13 the stream stands at 14,
  // giving 13; for 256 starting at byte 10 it still stands at 10, giving 10 + 3 - 1 = 12.
  switch (token_) {
    case Token::Literal:
      return fail(std::move(message), at - 1);
    case Token::Number:
      return fail(std::move(message), at + number_length_ - 1);
    case Token::Bracket:
      return fail_at_bracket(std::move(message));
    case Token::String:
      break;
  }
  // The stream still stands on the opening quote: find the closing one.
  const char* p = stream_.begin + at + 1;
  while (p < stream_.end && *p != '"') p += *p == '\\' ? 2 : 1;
  // A backslash moves the scan two bytes, so an escaped quote does not end it. For "a\"b" opening
  // at byte 5, the scan visits 6, 7, 9 and stops at 10.
  return fail(std::move(message), static_cast<std::size_t>(p - stream_.begin));
}

bool Handler::fail_at_bracket(std::string message) {
  return fail(std::move(message), stream_.Tell());
}

bool Handler::wrong_type_message(const Target& t, std::string_view found, bool at_bracket) {
  if (t.kind == ValueKind::FaultyU32 || t.kind == ValueKind::FaultyBool) {
    // Either alternative would have had to take the value whole.
    std::string message = "data did not match any variant of untagged enum ";
    message += t.kind == ValueKind::FaultyU32 ? "FaultyU32" : "FaultyBool";
    return at_bracket ? fail_at_bracket(std::move(message)) : fail_here(std::move(message));
  }
  // Gives, for example, "invalid type: null, expected f64".
  std::string message =
      "invalid type: " + std::string(found) + ", expected " + expected_text(t.kind, t.record);
  return at_bracket ? fail_at_bracket(std::move(message)) : fail_here(std::move(message));
}

/// A number too large for a double fails even where nobody reads it. The parser itself refuses
/// most of them; only an exponent can carry one past it (10e308).
bool Handler::check_skipped_number(std::string_view text) {
  // Text without an exponent passes without being converted.
  if (text.find_first_of("eE") != std::string_view::npos && !numbers::to_double(text)) {
    return fail_here("number out of range");
  }
  return true;
}

}  // namespace zandolo::format_json::event_handler
