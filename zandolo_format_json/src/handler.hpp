#pragma once

// The SAX handler: drives the parse from the key tables and hands each value to the
// destination its row names, and each closed record to the track assembly.

#include <rapidjson/reader.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "json_parser.hpp"
#include "schema.hpp"
#include "track_assembly.hpp"
#include "zandolo/format_core/progress.hpp"

namespace zandolo::format_json::event_handler {

class Handler {
 public:
  Handler(ByteStream& stream, bool has_escapes, std::stop_token stop,
          format_core::Progress* progress)
      : stream_(stream), has_escapes_(has_escapes), stop_(std::move(stop)), progress_(progress) {}

  /// Runs the whole parse over the stream. On kParseErrorTermination the failure is in
  /// error_message and error_offset, unless the read was stopped (cancelled()).
  rapidjson::ParseResult parse();

  /// The parse ended because a stop was requested.
  [[nodiscard]] bool cancelled() const { return cancelled_; }

  /// What was gathered, once the parse has succeeded.
  [[nodiscard]] schema::TrackFields& track() { return records_.track; }
  [[nodiscard]] track_assembly::TrackAssembly& assembly() { return assembly_; }

  std::string error_message;
  std::size_t error_offset = 0;

  // The events, as the parser calls them. Numbers come as text (kParseNumbersAsStringsFlag), so
  // the five typed number events are never called.
  bool Int(int) { return true; }
  bool Uint(unsigned) { return true; }
  bool Int64(std::int64_t) { return true; }
  bool Uint64(std::uint64_t) { return true; }
  bool Double(double) { return true; }
  bool Null();
  bool Bool(bool value);
  bool RawNumber(const char* data, rapidjson::SizeType size, bool);
  bool String(const char* data, rapidjson::SizeType size, bool);
  bool StartObject();
  bool Key(const char* data, rapidjson::SizeType size, bool);
  bool EndObject(rapidjson::SizeType);
  bool StartArray();
  bool EndArray(rapidjson::SizeType);

 private:
  /// Records and lists nest at most this deep; skipped values do not count.
  static constexpr std::size_t max_depth = 128;

  enum class Form : std::uint8_t { Object, Positional, List };

  struct Frame {
    schema::Record record = schema::Record::Track;  ///< the record, or the records of a list
    Form form = Form::Object;
    std::int8_t field = -1;   ///< the key whose value comes next; in arrays the element being read
    std::uint32_t count = 0;  ///< elements begun so far, in arrays
    std::uint32_t seen = 0;   ///< keys given so far, in objects
  };

  /// Where the value that begins now goes.
  struct Target {
    schema::ValueKind kind = schema::ValueKind::Any;
    schema::Record record = schema::Record::Track;  ///< for Record and List
    bool required = true;
    bool line_kind = false;  ///< element 0 of a compact line
    const schema::Destination* destination = nullptr;
  };

  /// What the handler was last called for. Strings and numbers are read on a copy of the
  /// stream, so during those calls the stream still stands where the token began.
  enum class Token : std::uint8_t { Literal, Number, String, Bracket };

  bool begin_value(Target& t);
  bool push(const Frame& frame);
  bool push_record(const Target& t, Form form);
  bool end_record();
  bool set_integer(const Target& t, std::uint32_t value);

  bool fail(std::string message, std::size_t offset);
  bool fail_here(std::string message);
  bool fail_at_bracket(std::string message);
  bool wrong_type_message(const Target& t, std::string_view found, bool at_bracket);
  bool wrong_type(const Target& t, std::string_view found) {
    return wrong_type_message(t, found, false);
  }
  bool wrong_type_at_bracket(const Target& t, std::string_view found) {
    return wrong_type_message(t, found, true);
  }
  bool check_skipped_number(std::string_view text);
  bool cancel() {
    cancelled_ = true;
    return false;
  }

  bool skip_nested_value();

  ByteStream& stream_;
  Token token_ = Token::Literal;
  std::size_t number_length_ = 0;
  const bool has_escapes_;  ///< a file without a backslash cannot hold a surrogate escape
  std::array<Frame, max_depth> frames_{};
  std::size_t depth_ = 0;
  std::size_t skip_depth_ = 0;  ///< open arrays and objects inside a value that is not kept
  bool skip_next_ = false;      ///< the key just read is not the record's

  schema::OpenRecords records_;
  const schema::Destination* v2_destination_ = nullptr;  ///< where the open V2 goes
  std::uint8_t line_kind_ = 0;                           ///< element 0 of the open compact line
  track_assembly::TrackAssembly assembly_;

  std::stop_token stop_;
  format_core::Progress* progress_;  ///< raised to the bytes parsed, with each look at the stop
  bool cancelled_ = false;
  std::size_t records_closed_ = 0;
  JsonParser skip_parser_;                    ///< reads the strings and numbers of skipped values
  std::vector<std::uint64_t> skip_brackets_;  ///< one bit per open bracket of a skipped value
};

}  // namespace zandolo::format_json::event_handler
