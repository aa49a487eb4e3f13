/*
 * Builds .trk files byte by byte with TrkWriter and checks the Track or the exact error that
 * `reader::read` returns. The tests follow the order of the file: features, song info, line
 * records, metadata entries and triggers, with further ones for files cut short, texts that are
 * not UTF-8 and stopped reads. Most tables give one case per rule, and `read_ok` and `read_error`
 * turn the unexpected outcome into a test failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "zandolo/format_trk/reader.hpp"
#include "zandolo/format_trk/testing/trk_writer.hpp"

namespace zandolo::format_trk {
namespace {

using format_core::GridVersion;
using format_core::RemountMode;
using format_core::SceneryLine;
using format_core::SolidLine;
using format_core::Track;
using format_core::TrackBuilder;
using testing::Endpoints;
using testing::SolidExtras;
using testing::TrkWriter;
using OtherKind = TrkOtherError::Kind;

// Four different values, so swapped coordinates would show.
constexpr Endpoints ends{1.0, 2.0, 3.0, 4.0};

// A failed read is recorded as a test failure, and an empty track is returned so that the caller
// can go on without touching a missing value.
Track read_ok(const std::vector<std::byte>& bytes) {
  auto track = reader::read(bytes);
  if (!track) ADD_FAILURE() << debug_form(track.error());
  return track ? std::move(*track) : TrackBuilder{}.build();
}

// The counterpart of read_ok: a file that reads well is the failure here, and a default error
// stands in for the missing one.
TrkReadError read_error(const std::vector<std::byte>& bytes) {
  const auto track = reader::read(bytes);
  if (track) {
    ADD_FAILURE() << "read a track";
    return {};
  }
  return track.error();
}

// Shortens the errors about number texts, which carry the text that did not parse or was out of
// range.
TrkReadError other(OtherKind kind, std::string text) {
  return TrkReadError::number(kind, std::move(text));
}

// Every feature at once, lines of each kind out of ID order, a song and a metadata section.
TEST(TrkReader, ReadsAWholeTrack) {
  // The trigger flag of 1 brings two more fields and the 0 brings none, so the reader has to work
  // out each record's length from its own bytes.
  const auto bytes =
      TrkWriter{}
          .header("6.1;SONGINFO;REDMULTIPLIER;SCENERYWIDTH;IGNORABLE_TRIGGER;ZEROSTART;REMOUNT")
          .song_info("tune.ogg\r\n12.5")
          .start(-3.0, 4.5, 4)
          .solid(0x02, 9, {1, 1, 2, 2}, {.multiplier = 3, .trigger_flag = 1})
          .scenery({5, 5, 6, 6}, 25)
          .solid(0xE1, 4, {3, 3, 4, 4}, {.trigger_flag = 0})
          .scenery({7, 7, 8, 8}, 0, 0xE0)
          .meta({"GRAVITYWELLSIZE=5", "TRIGGERS=1:255:0:0:0:40&0:2:1:9"})
          .bytes();
  TrackBuilder want;
  want.grid_version = GridVersion::V6_1;
  // The file's 12.5 is negated on reading.
  want.set_audio_filename("tune.ogg").audio_offset = -12.5;
  // The line with ID 4 comes first although it is second in the file. Both lines take their
  // gravity well size from the metadata, which is read after them.
  want.solid_lines = {
      {.x1 = 3,
       .y1 = 3,
       .x2 = 4,
       .y2 = 4,
       .gravity_well_size = 5,
       .multiplier = 0,
       .flipped = true,
       .left_extended = true,
       .right_extended = true},
      {.x1 = 1, .y1 = 1, .x2 = 2, .y2 = 2, .gravity_well_size = 5, .multiplier = 3},
  };
  // Scenery has no IDs and keeps the order of the file. Width bytes are tenths, so 25 is 2.5, and
  // the flag bits 0xE0 on the second line change nothing.
  want.scenery_lines = {{.width = 2.5, .x1 = 5, .y1 = 5, .x2 = 6, .y2 = 6},
                        {.width = 0.0, .x1 = 7, .y1 = 7, .x2 = 8, .y2 = 8}};
  // The start point comes from the header, the zero velocity from ZEROSTART and the mode from
  // REMOUNT.
  want.riders = {{.start_position = format_core::Vec2{-3.0, 4.5},
                  .start_velocity = format_core::Vec2{0.0, 0.0},
                  .remountable = RemountMode::Enabled}};
  EXPECT_EQ(read_ok(bytes), std::move(want).build());
}

TEST(TrkReader, EmptyTrackHasOneRiderAndDefaults) {
  const Track track = read_ok(TrkWriter{}.header().start(1.0, 2.0, 0).bytes());
  EXPECT_TRUE(track.solid_lines.empty());
  EXPECT_TRUE(track.scenery_lines.empty());
  EXPECT_EQ(track.grid_version, GridVersion::V6_2);
  EXPECT_FALSE(track.audio_filename.has_value());
  EXPECT_FALSE(track.audio_offset.has_value());
  // An ASSERT, because the checks below index the first rider.
  ASSERT_EQ(track.riders.size(), 1u);
  EXPECT_EQ(track.riders[0].start_position, (format_core::Vec2{1.0, 2.0}));
  EXPECT_EQ(track.riders[0].start_velocity, (format_core::Vec2{0.4, 0.0}));
  EXPECT_EQ(track.riders[0].remountable, RemountMode::Off);
}

TEST(TrkReader, VersionsZeroAndOneReadAlike) {
  // The two files differ in the version byte alone, so any difference between the tracks comes
  // from it.
  const auto file = [](std::uint8_t version) {
    return TrkWriter{}
        .magic()
        .version(version)
        .features("")
        .line_count(1)
        .solid(0x01, 1, ends)
        .bytes();
  };
  EXPECT_EQ(read_ok(file(0)), read_ok(file(1)));
  EXPECT_EQ(read_error(file(2)),
            TrkReadError::with_text(TrkReadError::Kind::UnsupportedTrackVersion, "2"));
}

TEST(TrkReader, FeatureNamesAreExactAndEmptyOrUnknownOnesAreSkipped) {
  const Track track = read_ok(TrkWriter{}
                                  .header(";SONGINFO;;6.1;BOGUS;zerostart;")
                                  .song_info("a\r\n1")
                                  .line_count(0)
                                  .bytes());
  // SONGINFO and 6.1 still take effect among the empty and unknown names around them.
  EXPECT_EQ(track.grid_version, GridVersion::V6_1);
  EXPECT_EQ(track.audio_filename, "a");
  EXPECT_EQ(track.riders[0].start_velocity,
            (format_core::Vec2{0.4, 0.0}));  // names match case and all
}

TEST(TrkReader, SongInfo) {
  struct Case {
    std::string text;
    std::optional<std::string> filename;
    // The value the track should hold, which is the file's offset with its sign turned.
    double offset = 0.0;
    std::optional<TrkReadError> error;
  };
  using Kind = TrkReadError::Kind;
  const std::string long_name(300, 'n');  // a two-byte length
  // The text must split at the line break into exactly two parts. An empty name is allowed, but an
  // empty offset fails as a number.
  const Case cases[] = {
      {"tune\r\n1.5", "tune", -1.5},
      {"\r\n-2", "", 2.0},
      {long_name + "\r\n0", long_name, -0.0},
      {"tune", {}, 0, TrkReadError::with_text(Kind::InvalidSongFormat, "tune")},
      {"", {}, 0, TrkReadError::with_text(Kind::InvalidSongFormat, "")},
      {"a\r\n\r\nb", {}, 0, TrkReadError::with_text(Kind::InvalidSongFormat, "a,,b")},
      {"tune\r\n", {}, 0, other(OtherKind::FloatParse, "")},
      {"tune\r\n 1", {}, 0, other(OtherKind::FloatParse, " 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto bytes = TrkWriter{}.header("SONGINFO").song_info(c.text).line_count(0).bytes();
    // An error case ends here, as it leaves no track to compare.
    if (c.error) {
      EXPECT_EQ(read_error(bytes), *c.error);
      continue;
    }
    const Track track = read_ok(bytes);
    EXPECT_EQ(track.audio_filename, c.filename);
    EXPECT_EQ(track.audio_offset, c.offset);
  }
}

// The length is seven bits a byte; too long a length or too many bytes in it never overflows.
TEST(TrkReader, SongInfoLengths) {
  // Writes the length bytes as given, so the claimed length need not match the text.
  const auto with_length = [](std::initializer_list<int> length, std::string_view text) {
    return TrkWriter{}.header("SONGINFO").raw(length).text(text).line_count(0).bytes();
  };
  EXPECT_EQ(read_ok(with_length({0x84, 0x80, 0x80, 0x00}, "a\r\n1")).audio_filename,
            "a");  // padded 4
  const TrkReadError end = TrkReadError::end_of_data();
  // These five bytes claim 4294967295, far more than the file holds.
  EXPECT_EQ(read_error(with_length({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "a\r\n1")), end);
  // The twelfth byte would be shifted by 77 bits, more than a 64-bit length has.
  EXPECT_EQ(read_error(with_length(
                {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "")),
            end);
  EXPECT_EQ(read_error(with_length({0x64}, "a\r\n1")), end);  // 100 bytes claimed, 31 left
  // Both bytes have the high bit set, so the file ends inside the length itself.
  EXPECT_EQ(read_error(TrkWriter{}.header("SONGINFO").raw({0x80, 0x80}).bytes()), end);
}

TEST(TrkReader, LineRecordLayouts) {
  struct Case {
    std::string_view name;
    std::string_view features;
    // Appends the one record of the case to a writer that already holds the header and a line
    // count of 1.
    std::function<void(TrkWriter&)> record;
    std::optional<SolidLine> solid;
    std::optional<SceneryLine> scenery;
  };
  // The expected line for a plain record; the fields not named here keep the defaults of
  // SolidLine.
  const SolidLine plain{.x1 = 1, .y1 = 2, .x2 = 3, .y2 = 4};
  // Copies the plain line and changes only what the case is about, so each case states just its
  // difference.
  const auto with = [&](auto change) {
    SolidLine line = plain;
    change(line);
    return line;
  };
  // In the flag byte 0x20 is the left extension, 0x40 the right one and 0x80 flipped. A missed or
  // extra optional byte would shift the coordinates after it, so comparing the whole line checks
  // the layout too.
  const Case cases[] = {
      {"standard", "", [](TrkWriter& w) { w.solid(0x01, 1, ends); }, plain},
      {"every flag, extension fields read", "", [](TrkWriter& w) { w.solid(0xE1, 1, ends); },
       with([](SolidLine& l) { l.flipped = l.left_extended = l.right_extended = true; })},
      {"left extension alone brings the fields", "", [](TrkWriter& w) { w.solid(0x21, 1, ends); },
       with([](SolidLine& l) { l.left_extended = true; })},
      {"right extension alone brings the fields", "", [](TrkWriter& w) { w.solid(0x41, 1, ends); },
       with([](SolidLine& l) { l.right_extended = true; })},
      {"acceleration without multipliers", "", [](TrkWriter& w) { w.solid(0x02, 1, ends); },
       with([](SolidLine& l) { l.multiplier = 1.0; })},
      {"acceleration with multiplier", "REDMULTIPLIER",
       [](TrkWriter& w) { w.solid(0x02, 1, ends, {.multiplier = 255}); },
       with([](SolidLine& l) { l.multiplier = 255; })},
      {"multiplier 0 makes a standard line", "REDMULTIPLIER",
       [](TrkWriter& w) { w.solid(0x02, 1, ends, {.multiplier = 0}); }, plain},
      {"standard line has no multiplier byte", "REDMULTIPLIER",
       [](TrkWriter& w) { w.solid(0x01, 1, ends); }, plain},
      {"trigger flag 0", "IGNORABLE_TRIGGER",
       [](TrkWriter& w) { w.solid(0x01, 1, ends, {.trigger_flag = 0}); }, plain},
      {"trigger flag 2 has no fields", "IGNORABLE_TRIGGER",
       [](TrkWriter& w) { w.solid(0x01, 1, ends, {.trigger_flag = 2}); }, plain},
      {"trigger flag 1 with its fields", "IGNORABLE_TRIGGER",
       [](TrkWriter& w) { w.solid(0x01, 1, ends, {.trigger_flag = 1, .trigger_field = 32767}); },
       plain},
      {"all of them", "REDMULTIPLIER;IGNORABLE_TRIGGER",
       [](TrkWriter& w) { w.solid(0xA2, 1, ends, {.multiplier = 2, .trigger_flag = 1}); },
       with([](SolidLine& l) { l.multiplier = 2, l.flipped = l.left_extended = true; })},
      {"scenery", "", [](TrkWriter& w) { w.scenery(ends); }, {}, SceneryLine{1.0, 1, 2, 3, 4}},
      {"scenery flag bits bring nothing",
       "",
       [](TrkWriter& w) { w.scenery(ends, {}, 0xE0); },
       {},
       SceneryLine{1.0, 1, 2, 3, 4}},
      {"scenery width in tenths",
       "SCENERYWIDTH",
       [](TrkWriter& w) { w.scenery(ends, 25); },
       {},
       SceneryLine{2.5, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrkWriter writer;
    writer.header(c.features).line_count(1);
    c.record(writer);
    const Track track = read_ok(writer.bytes());
    // Both lists are compared in every case, so a record that lands in the wrong list fails as
    // well.
    EXPECT_EQ(track.solid_lines, c.solid ? std::vector{*c.solid} : std::vector<SolidLine>{});
    EXPECT_EQ(track.scenery_lines,
              c.scenery ? std::vector{*c.scenery} : std::vector<SceneryLine>{});
  }
}

TEST(TrkReader, LineRecordErrors) {
  using Kind = TrkReadError::Kind;
  // The chained calls give a reference to the temporary writer, so it is moved into the returned
  // value instead of being copied.
  const auto lines = [](std::string_view features, std::uint32_t count) {
    return std::move(TrkWriter{}.header(features).line_count(count));
  };
  EXPECT_EQ(read_error(lines("", 1).raw({0x83}).bytes()),
            TrkReadError::with_text(Kind::UnsupportedLineType, "3"));
  // All five low bits belong to the kind: 0x1F is reported as 31 and not cut down to a known kind.
  EXPECT_EQ(read_error(lines("", 1).raw({0x1F}).bytes()),
            TrkReadError::with_text(Kind::UnsupportedLineType, "31"));
  // Records are checked in order: a bad kind before the file runs out is reported as such.
  EXPECT_EQ(read_error(lines("", 5).solid(0x01, 1, ends).raw({0x04}).bytes()).kind,
            Kind::UnsupportedLineType);
  // The field is signed in the file, and a negative value is refused.
  EXPECT_EQ(read_error(lines("IGNORABLE_TRIGGER", 1)
                           .solid(0x01, 1, ends, {.trigger_flag = 1, .trigger_field = -1})
                           .bytes()),
            other(OtherKind::IntegerRange, "-1"));
  // The trigger field is judged as soon as it is read, before the line ID it would need next.
  EXPECT_EQ(read_error(lines("IGNORABLE_TRIGGER", 1).raw({0x01, 0x01}).i32(7).i16(-2).bytes()),
            other(OtherKind::IntegerRange, "-2"));
  // A count of four billion against a few bytes fails as cut off, with nothing large reserved.
  EXPECT_EQ(read_error(lines("", 4'000'000'000u).bytes()), TrkReadError::end_of_data());
  // The header promises two records and the file ends after one.
  EXPECT_EQ(read_error(lines("", 2).solid(0x01, 1, ends).bytes()), TrkReadError::end_of_data());
}

// A track and the order of its solid lines depend only on the IDs, compared unsigned and stable.
TEST(TrkReader, SolidLinesFollowTheirIds) {
  TrkWriter writer;
  // Seven solid lines and one scenery line make the count of 8.
  writer.header("REDMULTIPLIER;IGNORABLE_TRIGGER").line_count(8);
  // Holds two pairs of equal IDs to show that the sort is stable, and a -1 to show that IDs
  // compare as unsigned.
  const std::int32_t ids[] = {5, 2, -1, 7, 2, 0, 5};
  for (int i = 0; i < 7; ++i) {
    // x1 carries the line's place in the file, so the sorted track shows where each line came
    // from.
    const double marker = i;
    // Sits between the solid records to show that scenery takes no part in the sort.
    if (i == 3) writer.scenery({marker, 0, 0, 0});
    // Mixed layouts, so the lines are found by their records and not by a fixed stride.
    const bool acceleration = i % 2 == 1;
    // Only a trigger flag of 1, at i = 1 and 4, adds the two trigger fields, and only the even
    // lines have extension fields.
    writer.solid(acceleration ? 0x02 : 0x61, ids[i], {marker, 0, 0, 0},
                 {.multiplier = acceleration ? std::optional<std::uint8_t>(1) : std::nullopt,
                  .trigger_flag = static_cast<std::uint8_t>(i % 3)});
  }
  const auto bytes = std::move(writer).bytes();
  const Track track = read_ok(bytes);
  std::vector<double> order;
  for (const SolidLine& line : track.solid_lines) order.push_back(line.x1);
  // Read as unsigned, -1 is 4294967295 and goes last. The IDs run 0, 2, 2, 5, 5, 7, -1, at file
  // places 5, 1, 4, 0, 6, 3, 2, where equal IDs keep their file order.
  EXPECT_EQ(order, (std::vector<double>{5, 1, 4, 0, 6, 3, 2}));
  ASSERT_EQ(track.scenery_lines.size(), 1u);
  EXPECT_EQ(track.scenery_lines[0].x1, 3.0);
}

// Every cut through a valid file is the end-of-data error, except the one right after the lines,
// which is a whole file without metadata.
TEST(TrkReader, EveryTruncationIsEndOfData) {
  TrkWriter writer;
  writer.header("SONGINFO;REDMULTIPLIER;SCENERYWIDTH;IGNORABLE_TRIGGER")
      .song_info("song\r\n3")
      .line_count(3)
      .solid(0x62, 3, ends, {.multiplier = 2, .trigger_flag = 1})
      .scenery(ends, 10)
      .solid(0x81, 1, ends, {.trigger_flag = 0});
  // Must be taken before `meta` is called, which appends to the same writer.
  const std::size_t lines_end = writer.bytes().size();
  // `meta` returns an lvalue reference; the move picks the overload of `bytes` that hands the
  // buffer over.
  const auto whole = std::move(writer.meta({"GRAVITYWELLSIZE=2", "TRIGGERS=0:1:2:3"})).bytes();
  // The whole file has to be valid, or the cuts below would fail for another reason.
  ASSERT_TRUE(reader::read(whole).has_value());
  // Stops one byte short of the whole file, which has just been checked.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    const auto track = reader::read(std::span(whole).first(size));
    if (size == lines_end) {
      EXPECT_TRUE(track.has_value());
    } else {
      ASSERT_FALSE(track.has_value());
      EXPECT_EQ(track.error(), TrkReadError::end_of_data());
    }
  }
}

TEST(TrkReader, MetadataEntries) {
  using Kind = TrkReadError::Kind;
  struct Case {
    std::vector<std::string_view> entries;
    std::optional<double> gravity_well_size;  // on the solid line, when the read succeeds
    std::optional<TrkReadError> error;
  };
  // Without an entry the size is 10, and the last of two equal keys wins. 256 is a valid integer
  // outside a colour's range, while 99999999999 does not even fit 32 bits, so the two give
  // different errors. Unknown keys are skipped, but each entry still needs exactly one "=".
  const Case cases[] = {
      {{}, 10.0},
      {{"GRAVITYWELLSIZE=5"}, 5.0},
      {{"GRAVITYWELLSIZE=5", "GRAVITYWELLSIZE=7"}, 7.0},
      {{"GRAVITYWELLSIZE=x"}, {}, other(OtherKind::FloatParse, "x")},
      {{"STARTZOOM=2", "XGRAVITY=-1e50", "YGRAVITY=nan"}, 10.0},
      {{"STARTZOOM=x"}, {}, other(OtherKind::FloatParse, "x")},
      {{"XGRAVITY="}, {}, other(OtherKind::FloatParse, "")},
      {{"XGRAVITY"}, {}, TrkReadError::with_text(Kind::InvalidKeyValue, "XGRAVITY")},
      {{""}, {}, TrkReadError::with_text(Kind::InvalidKeyValue, "")},  // no "=" at all
      {{"BGCOLORR=255", "BGCOLORG=+0", "BGCOLORB=7", "LINECOLORR=1", "LINECOLORG=2",
        "LINECOLORB=3"},
       10.0},
      {{"BGCOLORR=256"}, {}, other(OtherKind::IntegerRange, "256")},
      {{"LINECOLORB=-1"}, {}, other(OtherKind::IntegerRange, "-1")},
      {{"BGCOLORG= 5"}, {}, other(OtherKind::IntegerParse, " 5")},
      {{"LINECOLORG=99999999999"}, {}, other(OtherKind::IntegerParse, "99999999999")},
      {{"FOO=1", "=", "=x", "gravitywellsize=y", "GRAVITYWELLSIZE =1"}, 10.0},
      // Checks stop at the first bad entry.
      {{"BGCOLORR=300", "A=B=C"}, {}, other(OtherKind::IntegerRange, "300")},
      {{"GRAVITYWELLSIZE=3", "A=B=C"}, {}, TrkReadError::with_text(Kind::InvalidKeyValue, "A,B,C")},
  };
  for (const Case& c : cases) {
    // The case without entries has no first element to name it by.
    SCOPED_TRACE(c.entries.empty() ? std::string_view("no entries") : c.entries[0]);
    TrkWriter writer;
    // Written out by hand because `meta` takes an initializer list, which cannot be made from a
    // vector.
    writer.header()
        .line_count(2)
        .solid(0x01, 1, ends)
        .scenery(ends)
        .text("META")
        .u16(static_cast<std::uint16_t>(c.entries.size()));
    for (const std::string_view entry : c.entries)
      writer.u16(static_cast<std::uint16_t>(entry.size())).text(entry);
    if (c.error) {
      EXPECT_EQ(read_error(writer.bytes()), *c.error);
      continue;
    }
    const Track track = read_ok(writer.bytes());
    ASSERT_EQ(track.solid_lines.size(), 1u);
    EXPECT_EQ(track.solid_lines[0].gravity_well_size, *c.gravity_well_size);
    // The scenery line must come through whatever the metadata says.
    EXPECT_EQ(track.scenery_lines.size(), 1u);
  }
}

TEST(TrkReader, MetadataSectionFraming) {
  const auto after_lines = [] { return std::move(TrkWriter{}.header().line_count(0)); };
  // Three bytes of the tag count as a file cut short, not as a wrong tag.
  EXPECT_EQ(read_error(after_lines().text("MET").bytes()), TrkReadError::end_of_data());
  EXPECT_EQ(read_error(after_lines().text("META").u8(1).bytes()), TrkReadError::end_of_data());
  // The entry claims 10 bytes and only 3 are left.
  EXPECT_EQ(read_error(after_lines().text("META").u16(1).u16(10).text("A=1").bytes()),
            TrkReadError::end_of_data());
  // 0xC3 starts a two-byte character that never ends, and the text is checked before it is split
  // at the "=".
  EXPECT_EQ(
      read_error(after_lines().text("META").u16(1).u16(2).raw({'=', 0xC3}).bytes()).other.kind,
      OtherKind::Utf8);
  EXPECT_TRUE(reader::read(after_lines().text("META").u16(0).bytes()).has_value());
  // Bytes after the last announced entry are ignored.
  EXPECT_TRUE(
      reader::read(after_lines().meta({"A=1"}).raw({0xFF, 0x00, 0x83}).bytes()).has_value());
}

TEST(TrkReader, Triggers) {
  using Kind = TrkReadError::Kind;
  struct Case {
    std::string_view value;
    std::optional<TrkReadError> error;
  };
  // Triggers are parted by "&" and their fields by ":". Empty triggers are skipped and extra
  // fields ignored. The type is compared as text, so "00" is not 0. In "1:1::2:3:4" one field is
  // missing once the empty one is dropped, and the error still quotes the text as it stood.
  const Case cases[] = {
      {"", {}},
      {"&&&", {}},
      {"0:1.5:10:20", {}},
      {"0::1.5:::10:20:", {}},  // empty fields are dropped
      {"1:255:0:0:0:40:extra", {}},
      {"2:0:0:0:+5:+5&0:inf:0:0", {}},
      {":::", TrkReadError{Kind::EmptyTriggerData, {}, {}}},
      {"0:1:2:3&:", TrkReadError{Kind::EmptyTriggerData, {}, {}}},
      {"3:1:2:3", TrkReadError::with_text(Kind::UnsupportedTriggerType, "3")},
      {"00:1:2:3", TrkReadError::with_text(Kind::UnsupportedTriggerType, "00")},
      {"0:1.5:10", TrkReadError::with_text(Kind::InvalidTriggerData, "0:1.5:10")},
      {"&1:1::2:3:4&", TrkReadError::with_text(Kind::InvalidTriggerData, "1:1::2:3:4")},
      {"0:1.5:-1:20", other(OtherKind::IntegerRange, "-1")},
      {"0:1.5:1:-20", other(OtherKind::IntegerRange, "-20")},
      {"0:x:1:2", other(OtherKind::FloatParse, "x")},
      {"0:1:1.0:2", other(OtherKind::IntegerParse, "1.0")},
      {"1:256:0:0:0:40", other(OtherKind::IntegerRange, "256")},
      {"2:0:0:y:0:40", other(OtherKind::IntegerParse, "y")},
      // Fields are checked in order: a bad field wins over one missing later.
      {"1:0:z", other(OtherKind::IntegerParse, "z")},
      {"0:1:2:3&3", TrkReadError::with_text(Kind::UnsupportedTriggerType, "3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string entry = "TRIGGERS=" + std::string(c.value);
    const auto bytes = TrkWriter{}.header().line_count(0).meta({entry}).bytes();
    if (c.error)
      EXPECT_EQ(read_error(bytes), *c.error);
    else
      EXPECT_TRUE(reader::read(bytes).has_value()) << debug_form(reader::read(bytes).error());
  }
}

TEST(TrkReader, TextsMustBeUtf8) {
  const auto utf8 = [](std::vector<std::byte> bytes) { return read_error(bytes).other; };
  // The sequence after "a" is cut off by the end of the text, so the error gives 1 valid byte and
  // no error length.
  EXPECT_EQ(utf8(TrkWriter{}.magic().version(1).u16(3).raw({'a', 0xE2, 0x82}).bytes()),
            (TrkOtherError{OtherKind::Utf8, {1, std::nullopt}, {}}));
  // 0xC0 can never begin a character, so here the error has a length of 1, after 2 valid bytes.
  EXPECT_EQ(utf8(TrkWriter{}.header("SONGINFO").u8(3).raw({'a', 'b', 0xC0}).bytes()),
            (TrkOtherError{OtherKind::Utf8, {2, 1}, {}}));
}

// A read whose result is no longer wanted stops at its next look at the flag (among the lines,
// or at a metadata entry) and hands back no track; an unstopped flag changes nothing.
TEST(TrkReader, AStoppedReadIsCancelled) {
  // One file is stopped among its lines. The other has none, so only the look at its metadata
  // entry can stop it.
  const std::vector<std::vector<std::byte>> files = {
      TrkWriter{}.header().line_count(2).scenery(ends).solid(0x01, 5, ends).bytes(),
      TrkWriter{}.header().line_count(0).meta({"STARTZOOM=2"}).bytes(),
  };
  for (const auto& file : files) {
    std::stop_source stop;
    // The same file and stop source are used before and after the request, so the flag alone makes
    // the difference.
    EXPECT_TRUE(reader::read(file, stop.get_token()).has_value());
    stop.request_stop();
    const auto track = reader::read(file, stop.get_token());
    ASSERT_FALSE(track.has_value());
    EXPECT_EQ(track.error(), TrkReadError::other_error(OtherKind::Cancelled));
  }
}

}  // namespace
}  // namespace zandolo::format_trk
