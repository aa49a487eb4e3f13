/*
 * Checks the .trk writer against the reader and against bytes laid down by hand with TrkWriter.
 * Tracks come either from such bytes through the reader or from a TrackBuilder that built()
 * consumes. They then go through writer::write, whose result carries the bytes and a list of
 * losses, and mostly back through the reader for comparison. Separate tests pin the exact bytes
 * for small tracks, the wording and order of the loss messages, the refusal of some song names,
 * and progress counts and cancellation on a large track. The tests share no state beyond constants
 * and small helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_trk/reader.hpp"
#include "zandolo/format_trk/testing/trk_writer.hpp"
#include "zandolo/format_trk/writer.hpp"

using namespace zandolo::format_core;
using zandolo::format_trk::testing::bytes;
using zandolo::format_trk::testing::Endpoints;
using zandolo::format_trk::testing::TrkWriter;
namespace reader = zandolo::format_trk::reader;
namespace writer = zandolo::format_trk::writer;

namespace {

// These four constants feed the extreme coordinates case: values that break ordinary arithmetic or
// comparison, and the smallest and largest positive finite doubles, where a conversion through
// text or a narrower type would lose bits.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();
constexpr double huge = std::numeric_limits<double>::max();

// Takes the builder by value because build() is called on an rvalue. A caller with a named builder
// has to move it in, or it hands over a copy, and must not count on the contents of a moved
// builder afterwards.
Track built(TrackBuilder builder) { return std::move(builder).build(); }

/// A track as a .trk file makes it: one rider at (0, 0) starting at (0.4, 0).
TrackBuilder trk_like() {
  // This is the baseline the other tests change. It needs no feature in the header and causes no
  // loss, so whatever a test then sees in the features or losses comes from its own change.
  TrackBuilder builder;
  builder.riders.push_back(Rider{Vec2{0, 0}, Vec2{0.4, 0}, RemountMode::Off});
  return builder;
}

// Copies the written bytes into the vector type that TrkWriter returns, so that EXPECT_EQ can
// compare the two directly.
std::vector<std::byte> as_vector(const Written& written) {
  return {written.view().begin(), written.view().end()};
}

}  // namespace

// Every track the reader accepts comes back the same from what the writer makes of it, with
// nothing lost, and writing it again gives the same bytes.
TEST(TrkWriter, RoundTripsEveryTrackTheReaderAccepts) {
  // The name is a view and so must point at a string that outlives the table; the literals used
  // here do. The file bytes are owned.
  struct Case {
    std::string_view name;
    std::vector<std::byte> file;
  };
  // Four different values, so swapped endpoints show up. They include a fraction, a magnitude past
  // 32-bit integers, and a negative zero whose sign has to survive.
  const Endpoints some{1.5, -2.25, 3e10, -0.0};
  // Each file is built to be accepted, including odd spellings such as empty or unknown feature
  // names. Where start() is used, its third argument counts solid and scenery lines together: 6 in
  // the third case is four solid and two scenery lines.
  const Case cases[] = {
      {"no lines", TrkWriter{}.header().line_count(0).bytes()},
      {"version 0", TrkWriter{}.magic().version(0).features("").line_count(0).bytes()},
      {"every line kind and flag", TrkWriter{}
                                       .header("REDMULTIPLIER;SCENERYWIDTH")
                                       .start(-0.0, 1e300, 6)
                                       .solid(0x01, 4, some)
                                       .solid(0x02 | 0x20, 2, some, {.multiplier = 255})
                                       .solid(0x02 | 0x40 | 0x80, 3, some, {.multiplier = 0})
                                       .solid(0x01 | 0x60, 1, some)
                                       .scenery(some, 0)
                                       .scenery({-1, -2, -3, -4}, 255, 0xE0)
                                       .bytes()},
      {"ids out of order, negative and equal", TrkWriter{}
                                                   .header()
                                                   .line_count(4)
                                                   .solid(0x01, -1, {1, 0, 0, 0})
                                                   .solid(0x02, 7, {2, 0, 0, 0})
                                                   .solid(0x01, 7, {3, 0, 0, 0})
                                                   .solid(0x01, 0, {4, 0, 0, 0})
                                                   .bytes()},
      {"grid 6.1, zero start, remount and unknown features",
       TrkWriter{}.header(";6.1;ZEROSTART;;REMOUNT;LEFTOVER;").start(5, -5, 0).bytes()},
      {"song", TrkWriter{}.header("SONGINFO").song_info("tune é\r\n12.5").line_count(0).bytes()},
      {"song without a name and odd offsets",
       TrkWriter{}.header("SONGINFO").song_info("\r\n-0").line_count(0).bytes()},
      {"song offset nan",
       TrkWriter{}.header("SONGINFO").song_info("a\r\r\nNaN").line_count(0).bytes()},
      {"song offset beyond a double",
       TrkWriter{}.header("SONGINFO").song_info("x\r\n-1e400").line_count(0).bytes()},
      {"line triggers", TrkWriter{}
                            .header("IGNORABLE_TRIGGER;REDMULTIPLIER")
                            .line_count(2)
                            .solid(0x01, 1, some, {.trigger_flag = 1})
                            .solid(0x02, 0, some, {.multiplier = 7, .trigger_flag = 2})
                            .bytes()},
      {"metadata", TrkWriter{}
                       .header()
                       .line_count(1)
                       .solid(0x01, 0, some)
                       .meta({"GRAVITYWELLSIZE=1e-3", "STARTZOOM=2", "TRIGGERS=0:1.5:10:20"})
                       .bytes()},
      {"gravity well size without solid lines",
       TrkWriter{}.header().line_count(1).scenery(some).meta({"GRAVITYWELLSIZE=5"}).bytes()},
      {"gravity well size -0",
       TrkWriter{}.header().line_count(1).solid(1, 0, some).meta({"GRAVITYWELLSIZE=-0"}).bytes()},
      {"gravity well size nan",
       TrkWriter{}.header().line_count(1).solid(1, 0, some).meta({"GRAVITYWELLSIZE=nan"}).bytes()},
      {"extreme coordinates", TrkWriter{}
                                  .header()
                                  .start(not_a_number, -inf, 3)
                                  .solid(0x01, 0, {tiny, -tiny, huge, -huge})
                                  .solid(0x01, 1, {not_a_number, inf, -not_a_number, 0.1})
                                  .scenery({-0.0, 0.0, -0.0, 0.0})
                                  .bytes()},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below. The ASSERT checks return from the whole test, so the
    // cases after a failing one do not run.
    SCOPED_TRACE(c.name);
    const auto track = reader::read(c.file);
    ASSERT_TRUE(track.has_value()) << debug_form(track.error());
    const auto written = writer::write(*track);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // An empty list is required even for files with unknown features: a loss is a value of the
    // track that the format cannot hold, not a spelling in the input file.
    EXPECT_EQ(written->losses, std::vector<std::string>{});
    const auto again = reader::read(written->view());
    ASSERT_TRUE(again.has_value()) << debug_form(again.error());
    // Some cases hold NaN, which == calls unequal to itself, so the tracks are compared with
    // same_track instead.
    EXPECT_TRUE(same_track(*again, *track));
    const auto rewritten = writer::write(*again);
    ASSERT_TRUE(rewritten.has_value());
    // The second writing is compared with the first, not with the input, since an accepted file
    // may spell its features in ways the writer does not repeat.
    EXPECT_EQ(rewritten->bytes, written->bytes);
  }
}

// A feature or metadata entry is written only where a value needs it.
TEST(TrkWriter, WritesTheFewestFeatures) {
  const auto plain = writer::write(built(trk_like()));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(as_vector(*plain), TrkWriter{}.header().line_count(0).bytes());

  // Each value here calls for one entry in the expected bytes: the 6.1 grid, the zero velocity for
  // ZEROSTART, the remount mode, the song, the multiplier of 2 and the width of 2.5.
  TrackBuilder builder;
  builder.grid_version = GridVersion::V6_1;
  // The offset changes sign in the file: -1.5 here is written as 1.5 after the song name and its
  // line break.
  builder.set_audio_filename("tune").audio_offset = -1.5;
  builder.riders.push_back(Rider{Vec2{1, 2}, Vec2{0, 0}, RemountMode::Enabled});
  // Only the multiplier of 2 needs REDMULTIPLIER, but once the feature is on, the second line
  // carries its 1 as well. The gravity well size is shared by both lines, so it is written once as
  // metadata.
  builder.solid_lines = {SolidLine{.x1 = 1, .gravity_well_size = 4.5, .multiplier = 2},
                         SolidLine{.x1 = 2, .gravity_well_size = 4.5, .multiplier = 1}};
  // Widths are stored in tenths: 2.5 becomes 25, and with the feature on, 1.0 is written out as
  // 10.
  builder.scenery_lines = {SceneryLine{.width = 2.5}, SceneryLine{.width = 1.0}};
  const auto rich = writer::write(built(std::move(builder)));
  ASSERT_TRUE(rich.has_value());
  EXPECT_EQ(as_vector(*rich),
            TrkWriter{}
                .header("6.1;ZEROSTART;REMOUNT;SONGINFO;REDMULTIPLIER;SCENERYWIDTH")
                .song_info("tune\r\n1.5")
                .start(1, 2, 4)
                .solid(0x02, 0, {1, 0, 0, 0}, {.multiplier = 2})
                .solid(0x02, 1, {2, 0, 0, 0}, {.multiplier = 1})
                .scenery({}, 25)
                .scenery({}, 10)
                .meta({"GRAVITYWELLSIZE=4.5"})
                .bytes());

  // A multiplier of 1 and a width of 1.0 are what a line has when the file says nothing, so
  // neither turns on a feature.
  TrackBuilder ones = trk_like();
  ones.solid_lines = {SolidLine{.multiplier = 1}, SolidLine{.right_extended = true}};
  ones.scenery_lines = {SceneryLine{.width = 1.0}};
  const auto plain_lines = writer::write(built(std::move(ones)));
  ASSERT_TRUE(plain_lines.has_value());
  // The extended line is spelled out in raw bytes: 0x41 is the kind 0x01 with 0x40 for the right
  // extension, and the 1 after it starts its id. The line count of 3 covers two solid lines and
  // one scenery line.
  EXPECT_EQ(as_vector(*plain_lines), TrkWriter{}
                                         .header()
                                         .line_count(3)
                                         .solid(0x02, 0, {})
                                         .raw({0x41, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                         .raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                         .raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                         .scenery({})
                                         .bytes());
}

// What the format cannot hold is named once per kind of value; everything else comes through.
TEST(TrkWriter, NamesWhatTheFormatCannotHold) {
  // The change is a plain function pointer, which a lambda converts to only if it captures
  // nothing. The wanted messages are listed in the order the writer gives them, since the vectors
  // are compared as a whole.
  struct Case {
    std::string_view name;
    void (*change)(TrackBuilder&);
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"texts and layers",
       [](TrackBuilder& b) {
         b.set_title("t").set_artist("a").set_description("d");
         b.duration = 40;
         // Layers and folders are counted in one message each, and the wording follows the count:
         // 2 layers, but 1 folder.
         b.layers = {LayerBuilder(1).build(), LayerBuilder(2).build()};
         b.layer_folders = {LayerFolderBuilder(3).build()};
       },
       {"the .trk format has no title; dropped", "the .trk format has no artist; dropped",
        "the .trk format has no description; dropped", "the .trk format has no duration; dropped",
        "the .trk format has no layers; 2 layers dropped",
        "the .trk format has no layer folders; 1 folder dropped"}},
      {"grid 6.0",
       [](TrackBuilder& b) { b.grid_version = GridVersion::V6_0; },
       {"the .trk format has no grid 6.0; written as 6.2"}},
      {"no rider",
       [](TrackBuilder& b) { b.riders.clear(); },
       {"the .trk format always has one rider; one added at (0, 0)"}},
      {"more riders, velocity, remount kind",
       [](TrackBuilder& b) {
         // The first rider is the one kept, so the velocity and remount messages speak of it,
         // while the two default riders are only counted.
         b.riders = {Rider{Vec2{1, 1}, Vec2{3, -0.5}, RemountMode::NumberFlag}, Rider{}, Rider{}};
       },
       {"the .trk format has one rider; 2 more dropped",
        "the .trk format starts a rider at (0.4, 0) or (0, 0) only; its velocity (3, -0.5) dropped",
        "the .trk format has one kind of remount; the rider's NumberFlag becomes Enabled"}},
      {"a start point and a velocity of -0",
       [](TrackBuilder& b) {
         // A velocity of (-0, 0) compares equal to (0, 0) under ==, yet it must be reported, so
         // the writer has to tell the signs of zero apart.
         b.riders = {Rider{std::nullopt, Vec2{-0.0, 0}, RemountMode::Off}};
       },
       {"the .trk format has no rider without a start point; (0, 0) written",
        "the .trk format starts a rider at (0.4, 0) or (0, 0) only; its velocity (-0, 0) dropped"}},
      {"song offset without a name",
       [](TrackBuilder& b) { b.audio_offset = 3; },
       {"the .trk format has no song offset without a song name; dropped"}},
      {"multipliers",
       [](TrackBuilder& b) {
         // The 2 fits and is not counted. The 300, the 1.5 and the -0.0 make three changed lines,
         // but only the first is spelled out, as 300 to 255.
         b.solid_lines = {SolidLine{.multiplier = 2}, SolidLine{.multiplier = 300},
                          SolidLine{.multiplier = 1.5}, SolidLine{.multiplier = -0.0}};
       },
       {"the .trk format holds multipliers of whole numbers 1 to 255; 3 lines change, the first "
        "from 300 to 255"}},
      {"scenery widths",
       [](TrackBuilder& b) {
         // 0.05 is half a tenth and goes up to 0.1, while 2.5 is exactly 25 tenths and stays. The
         // line without a width is counted in a message of its own, not among the changed ones.
         b.scenery_lines = {SceneryLine{.width = 0.05}, SceneryLine{.width = 2.5},
                            SceneryLine{.width = std::nullopt}};
       },
       {"the .trk format holds scenery widths of 0 to 25.5 in tenths; 1 line changes, the first "
        "from 0.05 to 0.1",
        "the .trk format gives every scenery line a width; 1 line without one gets 1"}},
      {"gravity well sizes",
       [](TrackBuilder& b) {
         // The line of size 4 takes the 3 of the other two, so one line is reported.
         b.solid_lines = {SolidLine{.gravity_well_size = 3}, SolidLine{.gravity_well_size = 4},
                          SolidLine{.gravity_well_size = 3}};
       },
       {"the .trk format holds one gravity well size per track; 1 line of another size gets 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackBuilder builder = trk_like();
    c.change(builder);
    const Track track = built(std::move(builder));
    const auto written = writer::write(track);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // The whole list must match, so an extra message, a missing one or another order fails the
    // case.
    EXPECT_EQ(written->losses, c.want);
    // Asked first, without a byte laid down, they are the same lines.
    const auto lost = writer::losses(track);
    ASSERT_TRUE(lost.has_value()) << lost.error().message;
    EXPECT_EQ(*lost, c.want);
    const auto back = reader::read(written->view());
    ASSERT_TRUE(back.has_value()) << debug_form(back.error());
    // Lines keep their order, endpoints, kind and flags whatever else changes.
    ASSERT_EQ(back->solid_lines.size(), track.solid_lines.size());
    // The sizes were asserted equal just before, so the index is valid in both vectors.
    for (std::size_t i = 0; i < track.solid_lines.size(); ++i) {
      const SolidLine& a = track.solid_lines[i];
      const SolidLine& b = back->solid_lines[i];
      EXPECT_TRUE(same_value(a.x1, b.x1) && same_value(a.y2, b.y2));
      // The multiplier itself may change, as 300 does to 255, but a zero must stay zero and a
      // nonzero value must not become one. A -0.0 equals 0.0 here, so losing its sign passes.
      EXPECT_EQ(a.multiplier == 0.0, b.multiplier == 0.0);
      EXPECT_EQ(a.flipped, b.flipped);
    }
    EXPECT_EQ(back->scenery_lines.size(), track.scenery_lines.size());
    // Holds both for the track that had no rider, where one is added, and for the one with three,
    // where two are dropped.
    EXPECT_EQ(back->riders.size(), 1u);
  }
}

TEST(TrkWriter, RefusesSongNamesNoFileCouldHold) {
  // A \r\n ends the name in the file, so a name holding one would be cut short and its rest taken
  // for the offset. The byte 0xff occurs in no valid UTF-8 text. The space after \xff ends the
  // escape; without it, the b would be read as another hex digit.
  const std::string names[] = {"two\r\nlines", std::string("bad \xff byte")};
  for (const std::string& name : names) {
    TrackBuilder builder = trk_like();
    builder.set_audio_filename(name);
    const Track track = built(std::move(builder));
    const auto written = writer::write(track);
    ASSERT_FALSE(written.has_value()) << name;
    EXPECT_FALSE(written.error().message.empty());
    const auto lost = writer::losses(track);
    ASSERT_FALSE(lost.has_value()) << name;
    // Asking for the losses alone must fail with the same message, so a caller can learn of the
    // refusal before writing.
    EXPECT_EQ(lost.error().message, written.error().message);
  }
  // A single \r is allowed, even at the end, where the file then holds \r\r\n. The name comes back
  // whole only if the reader splits at the \r\n and not at the first \r.
  TrackBuilder lone_cr = trk_like();
  lone_cr.set_audio_filename("ends in\r").audio_offset = 0.0;
  const auto written = writer::write(built(std::move(lone_cr)));
  ASSERT_TRUE(written.has_value());
  const auto back = reader::read(written->view());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->audio_filename, "ends in\r");
  EXPECT_TRUE(same_value(*back->audio_offset, 0.0));
}

// A big track is written in parts on every core, each straight into its place; the parts count
// the bytes they write and stop together, and the reader counts the bytes it has read.
TEST(TrkWriter, BigTracksComeBackInOrder) {
  TrackBuilder builder = trk_like();
  for (int i = 0; i < 300000; ++i) {
    const double x = i * 0.37;
    // Each line has its own x, so a part put in the wrong place breaks the comparison. The
    // multipliers run from 0 to 3 and, with the two extension flags, the mix repeats every 60
    // lines (4 times 3 times 5).
    builder.solid_lines.push_back(SolidLine{.x1 = x,
                                            .y2 = -x,
                                            .multiplier = static_cast<double>(i % 4),
                                            .left_extended = i % 3 == 0,
                                            .right_extended = i % 5 == 0});
    // Widths run from 0.0 to 0.6 in whole tenths, which the format holds, so no loss is expected.
    if (i % 2 == 0) builder.scenery_lines.push_back(SceneryLine{.width = (i % 7) / 10.0, .x1 = -x});
  }
  const Track track = built(std::move(builder));
  Progress wrote;
  // The empty token has no stop source behind it, so this writing cannot be cancelled.
  const auto written = writer::write(track, {}, &wrote);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->losses, std::vector<std::string>{});
  // The parts add to one shared count, which must end at exactly the file size: no byte counted
  // twice or left out.
  EXPECT_EQ(wrote.done, written->bytes.size());
  Progress read;
  const auto back = reader::read(written->view(), {}, &read);
  ASSERT_TRUE(back.has_value()) << debug_form(back.error());
  EXPECT_TRUE(same_track(*back, track));
  EXPECT_EQ(read.done, written->bytes.size());

  std::stop_source stop;
  // The stop is requested before the writing starts, so the outcome does not depend on timing.
  stop.request_stop();
  Progress stopped;
  const auto none = writer::write(track, stop.get_token(), &stopped);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, write_cancelled);
  // Some bytes may be written before the parts notice the stop, so the count need not be zero, but
  // it must stay under half of the full file.
  EXPECT_LT(stopped.done, written->bytes.size() / 2);
}
