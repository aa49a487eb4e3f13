/*
 * Checks the exact debug text of read errors, which is made by feeding small broken files to the
 * reader and passing the error to `debug_form`. Errors that no file can cause are built directly
 * instead.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "zandolo/format_trk/reader.hpp"
#include "zandolo/format_trk/testing/trk_writer.hpp"

namespace zandolo::format_trk {
namespace {

using testing::bytes;
using testing::TrkWriter;

// A file with no lines, so the metadata entries are the only thing that can fail.
std::vector<std::byte> with_metadata(std::initializer_list<std::string_view> entries) {
  return TrkWriter{}.header().line_count(0).meta(entries).bytes();
}

TEST(TrkReadError, DebugForms) {
  struct Case {
    std::vector<std::byte> bytes;
    std::string_view want;
  };
  // Each file is valid up to one fault. The byte 0x83 is reported as type 3 because its top bits
  // are flags, and the metadata tag is judged like the file's magic, with its four bytes shown in
  // hex.
  const Case cases[] = {
      {bytes({0x00, 0x01, 0xAB, 0xFF}), R"(InvalidMagicNumber("[00, 01, AB, FF]"))"},
      {TrkWriter{}.header().line_count(0).raw({0x4D, 0x45, 0x54, 0x00}).bytes(),
       R"(InvalidMagicNumber("[4D, 45, 54, 00]"))"},
      {TrkWriter{}.magic().version(2).bytes(), R"(UnsupportedTrackVersion("2"))"},
      {TrkWriter{}.header("SONGINFO").song_info("a\r\nb\r\nc").bytes(),
       R"(InvalidSongFormat("a,b,c"))"},
      {TrkWriter{}.header("SONGINFO").song_info("say \"hi\"\\\n").bytes(),
       R"(InvalidSongFormat("say \"hi\"\\\n"))"},
      {TrkWriter{}.header().line_count(1).raw({0x83}).bytes(), R"(UnsupportedLineType("3"))"},
      {with_metadata({"A=B=C"}), R"(InvalidKeyValue("A,B,C"))"},
      {with_metadata({"TRIGGERS=::"}), "EmptyTriggerData"},
      {with_metadata({"TRIGGERS=0:1.5:10"}), R"(InvalidTriggerData("0:1.5:10"))"},
      {with_metadata({"TRIGGERS=3:1:2:3"}), R"(UnsupportedTriggerType("3"))"},
      {TrkWriter{}.magic().bytes(), R"(Other(EndOfData("failed to fill whole buffer")))"},
      {TrkWriter{}.magic().version(1).features("6\xFF").bytes(),
       R"(Other(Utf8Error { valid_up_to: 1, error_len: Some(1) }))"},
      {with_metadata({"BGCOLORR= 5"}), R"(Other(IntegerParse(" 5")))"},
      {with_metadata({"STARTZOOM=x"}), R"(Other(FloatParse("x")))"},
      {with_metadata({"BGCOLORR=256"}), R"(Other(IntegerRange("256")))"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.want);
    const auto track = reader::read(c.bytes);
    // Must be an ASSERT: asking a successful result for its error is undefined.
    ASSERT_FALSE(track.has_value());
    EXPECT_EQ(debug_form(track.error()), c.want);
  }
}

// Failures that come from the caller or the machine, not from the file.
TEST(TrkReadError, DebugFormsOfCancelledAndOutOfMemory) {
  EXPECT_EQ(debug_form(TrkReadError::other_error(TrkOtherError::Kind::Cancelled)),
            "Other(Cancelled)");
  EXPECT_EQ(debug_form(TrkReadError::other_error(TrkOtherError::Kind::OutOfMemory)),
            "Other(OutOfMemory)");
}

}  // namespace
}  // namespace zandolo::format_trk
