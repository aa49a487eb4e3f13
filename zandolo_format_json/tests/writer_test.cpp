/*
 * Checks the JSON writer by comparing its text with fixed strings and by feeding it back through
 * the reader. Tracks come from JSON the reader parses or from a TrackBuilder, pass through
 * writer::write, and are compared again with same_track where nothing should be lost. The losses a
 * write reports are part of its result: an empty list when the format holds the whole track, exact
 * sentences in a fixed order when it does not. Results hold either a value or an error, so
 * has_value is asserted before a dereference, and a failed ASSERT leaves the whole test with its
 * remaining cases unrun.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_json/reader.hpp"
#include "zandolo/format_json/writer.hpp"

using namespace zandolo::format_core;
namespace reader = zandolo::format_json::reader;
namespace writer = zandolo::format_json::writer;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Views the characters as bytes without copying them. The length comes from the view, not from a
// terminator, so a zero byte inside the text would not cut it short.
std::expected<Track, zandolo::format_json::JsonReadError> read_text(std::string_view text) {
  return reader::read(std::as_bytes(std::span(text.data(), text.size())));
}

// build() is called on an rvalue, so the builder is taken by value: callers move theirs in and
// must not rely on its contents afterwards.
Track built(TrackBuilder builder) { return std::move(builder).build(); }

}  // namespace

// Every track the reader accepts comes back the same from what the writer makes of it, in both
// line forms, with nothing lost; writing it again gives the same text.
TEST(JsonWriter, RoundTripsEveryTrackTheReaderAccepts) {
  struct Case {
    std::string_view name, json;
  };
  const Case cases[] = {
      {"smallest", R"({"version":"6.2"})"},
      {"texts with every escape",
       R"({"version":"6.0","label":"q\" b\\ s\/ \b\f\n\r\t \u0000\u001f\u007f\u0085 é \ud83d\ude00",
           "creator":"","description":"two\nlines","duration":4294967295})"},
      {"default rider with a zero start",
       R"({"version":"6.1","zeroStart":true,"startPosition":{"x":-0.0,"y":1e300}})"},
      {"default rider moving", R"({"version":"6.2","startPosition":{"x":5,"y":-3}})"},
      {"no riders", R"({"version":"6.2","riders":[]})"},
      {"listed riders",
       R"({"version":"6.2","startPosition":{"x":10,"y":-0.0},"riders":[
           {"startPosition":{"x":1,"y":-0.0},"startVelocity":{"x":0.4,"y":0}},
           {"startPosition":[-0.0,2],"startVelocity":[3,4],"startAngle":1,"remountable":true},
           {"startPosition":{"x":0,"y":0},"startVelocity":{"x":0,"y":0},"remountable":7},
           {"startPosition":{"x":0,"y":0},"startVelocity":{"x":0,"y":0},"remountable":0}]})"},
      {"layers and folders",
       R"({"version":"6.2","layers":[
           {"id":1,"name":"#ff0080Ground","visible":true,"editable":false,"folderId":9},
           {"id":2,"name":"#+f+0+8","visible":false,"folderId":-1},
           {"id":9,"name":"#ff0080Folder","visible":true,"size":2},
           {"id":3,"name":"#ff00zzRoad \"x\"","visible":true,"folderId":4,"type":0},
           {"id":7,"name":"","visible":false,"editable":true,"size":null}]})"},
      {"object lines",
       R"({"version":"6.2","gravityWellSize":4.5,"lines":[
           {"id":9,"type":0,"x1":1,"y1":2,"x2":3,"y2":4,"flipped":true,"multiplier":3},
           {"id":3,"type":1,"x1":-0.0,"y1":5e-324,"x2":1.7976931348623157e308,"y2":-1e-300,
            "extended":3,"leftExtended":false},
           {"id":3,"type":1,"x1":0,"y1":0,"x2":0,"y2":0,"leftExtended":1,"rightExtended":true,
            "multiplier":-2.5},
           {"id":4294967295,"type":1,"x1":0,"y1":0,"x2":0,"y2":0,"multiplier":0},
           {"id":5,"type":1,"x1":0,"y1":0,"x2":0,"y2":0,"multiplier":-0.0},
           {"id":0,"type":2,"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4},
           {"id":1,"type":2,"x1":0,"y1":0,"x2":0,"y2":0,"width":-0.0,"flipped":true}]})"},
      {"compact lines",
       R"({"version":"6.2","linesArray":[
           [1,2,1,2,3,4,3,true,null,{},300],[0,2,-0.0,0,0,0,1,false],[1,0,0,0,0,0,2,false],
           [2,-5,9,9,9,9],[2,4000000000,1e22,1e21,123456789012345680,0.3]]})"},
      {"both line lists",
       R"({"version":"6.2","lines":[{"id":1,"type":2,"x1":1,"y1":1,"x2":1,"y2":1,"width":2},
                                    {"id":2,"type":0,"x1":2,"y1":2,"x2":2,"y2":2}],
           "linesArray":[[0,2,3,3,3,3,0,false],[2,0,4,4,4,4]],
           "bgR":255,"triggers":[{"ID":1,"zoom":true,"target":2,"frames":40}],
           "gameTriggers":[{"triggerType":1,"start":0,"end":40,"zoomTarget":1,
             "backgroundred":1,"backgroundgreen":2,"backgroundblue":3}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto track = read_text(c.json);
    ASSERT_TRUE(track.has_value()) << debug_form(track.error());
    // Each case is written in both forms whatever form its source used, so lines read from objects
    // also have to survive as arrays, and the other way round.
    for (const bool compact : {false, true}) {
      SCOPED_TRACE(compact ? "compact" : "objects");
      const auto written = writer::write(*track, {.compact_lines = compact});
      ASSERT_TRUE(written.has_value()) << written.error().message;
      // Whatever the reader can produce has to fit the format, so a loss here would mean the two
      // sides disagree about what a file can say.
      EXPECT_EQ(written->losses, std::vector<std::string>{});
      const auto again = reader::read(written->view());
      ASSERT_TRUE(again.has_value()) << debug_form(again.error()) << '\n' << written->bytes;
      EXPECT_TRUE(same_track(*again, *track)) << written->bytes;
      // Written from the track that was read back, not from the first one, so the text can depend
      // only on what the file itself carried. Comparing bytes also catches a change of spelling or
      // layout that leaves the track equal.
      const auto rewritten = writer::write(*again, {.compact_lines = compact});
      ASSERT_TRUE(rewritten.has_value());
      EXPECT_EQ(rewritten->bytes, written->bytes);
    }
  }
}

// The object form the browser edition saves, one line record to a text line.
TEST(JsonWriter, WritesTheObjectFormAndCompactLines) {
  TrackBuilder builder;
  builder.set_title("Hill").set_artist("Ana");
  // Start (0, 0), velocity (0.4, 0) and Enabled together are what a file without a rider list
  // stands for, so the expected text has no "riders" key.
  builder.riders.push_back(Rider{Vec2{0, 0}, Vec2{0.4, 0}, RemountMode::Enabled});
  // The colour travels as a hex prefix of the name: 255, 0, 16 with "Base" becomes "#ff0010Base".
  builder.layers.push_back(
      Layer{.id = 1, .name = "Base", .color = Rgb{255, 0, 16}, .visible = true});
  // The multiplier decides the type of a solid line: the first has none and is written as type 0,
  // the second has 2 and is written as type 1 with the multiplier last. Fields left out here
  // appear as 0 or false.
  builder.solid_lines = {SolidLine{.x1 = 0.1, .x2 = 10, .y2 = -0.0, .flipped = true},
                         SolidLine{.x2 = 5, .multiplier = 2, .left_extended = true}};
  // Only the first has a width. An array record for scenery has no place for one, so the first
  // goes to "lines", while the second goes to "linesArray" even when objects are asked for.
  builder.scenery_lines = {SceneryLine{.width = 2.5, .x1 = 1}, SceneryLine{.x2 = 1e22}};
  const Track track = built(std::move(builder));

  const auto objects = writer::write(track);
  ASSERT_TRUE(objects.has_value());
  // Ids are handed out across both lists, solid lines first: 0 and 1 for the solid ones, 2 and 3
  // for the scenery, going on from "lines" into "linesArray". The comparison is exact, so line
  // breaks, key order and the final newline count too.
  EXPECT_EQ(objects->bytes,
            R"({"label":"Hill",
"creator":"Ana",
"version":"6.2",
"layers":[
{"id":1,"name":"#ff0010Base","visible":true}],
"lines":[
{"id":0,"type":0,"x1":0.1,"y1":0,"x2":10,"y2":-0.0,"flipped":true,"leftExtended":false,"rightExtended":false},
{"id":1,"type":1,"x1":0,"y1":0,"x2":5,"y2":0,"flipped":false,"leftExtended":true,"rightExtended":false,"multiplier":2},
{"id":2,"type":2,"x1":1,"y1":0,"x2":0,"y2":0,"width":2.5}
],
"linesArray":[
[2,3,0,0,1e+22,0]
]}
)");
  const auto compact = writer::write(track, {.compact_lines = true});
  ASSERT_TRUE(compact.has_value());
  const std::string_view text = compact->bytes;
  // A solid record is type, id, the four coordinates, the extension and the flipped flag. The
  // second line is extended on the left only, which gives 1, and its multiplier 2 comes last after
  // two zeros. Scenery id 2 is skipped here because it has a width.
  EXPECT_NE(
      text.find("\"linesArray\":[\n[0,0,0.1,0,10,-0.0,0,true],\n[1,1,0,0,5,0,1,false,0,0,2],\n"
                "[2,3,0,0,1e+22,0]\n]"),
      std::string_view::npos)
      << text;
  // The scenery line with a width stays an object even in the compact form; as an array it would
  // lose its 2.5.
  EXPECT_NE(text.find("\"lines\":[\n{\"id\":2,\"type\":2,"), std::string_view::npos) << text;
}

// Riders are listed relative to the track's start, which is written only to carry a -0 start
// through, in the component that has one; riders left of or above the origin need none.
TEST(JsonWriter, WritesNegativeZeroOnlyWhereAValueIsNegativeZero) {
  struct Case {
    std::string_view name;
    std::vector<Rider> riders;
    std::string_view start;  ///< the track's "startPosition", or empty for none
  };
  // A rider's position is the start plus its listed offset, and in floating point +0 plus -0 gives
  // +0. A rider at -0 therefore needs a start of -0 in that component. In the last case the start
  // has y -0.0: the first rider's 0 still adds up to 0, and the second's -0.0 stays -0.0.
  const Case cases[] = {
      {"left of and above the origin",
       {Rider{Vec2{-5, -3}, Vec2{}, RemountMode::Off},
        Rider{Vec2{-1e-300, 2}, Vec2{1, 1}, RemountMode::Off}},
       ""},
      {"x at -0", {Rider{Vec2{-0.0, -3}, Vec2{}, RemountMode::Off}}, R"({"x":-0.0,"y":0})"},
      {"y at -0 in one rider of two",
       {Rider{Vec2{4, 0}, Vec2{}, RemountMode::Off},
        Rider{Vec2{-2, -0.0}, Vec2{}, RemountMode::Off}},
       R"({"x":0,"y":-0.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackBuilder builder;
    builder.riders = c.riders;
    const Track track = built(std::move(builder));
    const auto written = writer::write(track);
    ASSERT_TRUE(written.has_value());
    const std::string_view text = written->bytes;
    const std::size_t riders = text.find("\"riders\"");
    // Finds the first occurrence. The track's own start comes before the rider list, so the first
    // match is that one when it is written and a rider's otherwise.
    const std::size_t start = text.find("\"startPosition\":");
    if (c.start.empty()) {
      EXPECT_LT(riders, start) << text;
    } else {
      // 16 is the length of "startPosition": with its quotes and colon, so the comparison begins
      // at the opening brace.
      EXPECT_EQ(text.substr(start + 16, c.start.size()), c.start) << text;
    }
    // Negative zero has to be spelled -0.0. These two searches find a bare -0 that ends a value,
    // before a comma here and before a closing brace below.
    EXPECT_EQ(text.find("-0,"), std::string_view::npos) << text;
    EXPECT_EQ(text.find("-0}"), std::string_view::npos) << text;
    const auto back = reader::read(written->view());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(same_track(*back, track)) << text;
  }
}

// Each case puts something into a track that the format has no place for and expects the write to
// succeed all the same, with one sentence per kind of loss. The sentences carry counts and
// replacement values, so the cases mix items that fit with items that do not.
TEST(JsonWriter, NamesWhatTheFormatCannotHold) {
  struct Case {
    std::string_view name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(TrackBuilder&);
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"song",
       [](TrackBuilder& b) {
         b.set_audio_filename("tune");
         b.audio_offset = -1;
       },
       {"the JSON format has no song name; dropped",
        "the JSON format has no song offset; dropped"}},
      {"riders",
       [](TrackBuilder& b) {
         // The first rider lacks both start and velocity, so each of those losses counts 1. Both
         // riders are Enabled, so that one counts 2.
         b.riders = {Rider{std::nullopt, std::nullopt, RemountMode::Enabled},
                     Rider{Vec2{}, Vec2{}, RemountMode::Enabled}};
       },
       {"the JSON format has no rider without a start point; 1 rider starts at (0, 0)",
        "the JSON format has no rider without a start velocity; 1 rider starts at rest",
        "the JSON format marks a listed rider remountable only as true or a number; 2 riders' "
        "Enabled become BoolFlag"}},
      {"layers",
       [](TrackBuilder& b) {
         // The first name already looks like a colour prefix and would be read back as colour
         // abcdef with the name "Name". The second layer has neither a name nor a visibility flag.
         b.layers = {Layer{.id = 1, .name = "#abcdefName", .visible = true}, Layer{.id = 2}};
         // The folder lacks a visibility flag too, which together with the second layer makes the
         // 2 in the last sentence.
         b.layer_folders = {LayerFolder{.id = 3, .name = "F"}};
       },
       {"the JSON format reads a colour from a layer name that starts like #rrggbb; 1 layer name "
        "is read back as a colour and the rest",
        "the JSON format has no layer or folder without a name; 1 gets an empty one",
        "the JSON format has no layer or folder without a visibility flag; 2 are written visible"}},
      {"gravity well sizes",
       [](TrackBuilder& b) {
         // The first size is kept for the track, so only the second line changes, from 3 to 2.
         b.solid_lines = {SolidLine{.gravity_well_size = 2}, SolidLine{.gravity_well_size = 3}};
       },
       {"the JSON format holds one gravity well size per track; 1 line of another size gets 2"}},
      {"scenery widths",
       [](TrackBuilder& b) {
         // Lines with a width are stored before those without. The first line stands ahead of one
         // that has a width, so it must be given 1 to keep its place; the last follows them all
         // and stays without.
         b.scenery_lines = {SceneryLine{}, SceneryLine{.width = 3}, SceneryLine{}};
       },
       {"the JSON format has scenery lines without a width only after all with one; 1 line "
        "without one gets 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackBuilder builder;
    c.change(builder);
    const Track track = built(std::move(builder));
    const auto written = writer::write(track);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // Compares the whole list, so the order of the sentences and their singular or plural wording
    // are fixed as well.
    EXPECT_EQ(written->losses, c.want);
    // Asked first, without a byte formatted, they are the same lines.
    for (const bool compact : {false, true}) {
      // The expected list is the same for both line forms: choosing compact lines must not add or
      // remove a loss.
      const auto lost = writer::losses(track, {.compact_lines = compact});
      ASSERT_TRUE(lost.has_value()) << lost.error().message;
      EXPECT_EQ(*lost, c.want);
    }
    // Only acceptance is checked. The track read back differs from the original by the losses just
    // listed, so same_track is not asked for.
    const auto back = reader::read(written->view());
    EXPECT_TRUE(back.has_value()) << written->bytes;
  }
}

// JSON has no text for NaN or infinity, and a text must be UTF-8: no file is written, and asking
// for the losses first says so too.
TEST(JsonWriter, RefusesValuesJsonHasNoTextFor) {
  struct Case {
    void (*change)(TrackBuilder&);
    std::string_view want;
  };
  // The number in a message is the index within its own list, counted from 0, so the bad second
  // solid line is reported as 1. The byte ff cannot occur in UTF-8 at all, and c0 80 is an
  // overlong form of the zero character, which strict UTF-8 forbids.
  const Case cases[] = {
      {[](TrackBuilder& b) {
         b.solid_lines = {SolidLine{}, SolidLine{.y2 = not_a_number}};
       },
       "solid line 1 has the value nan, which JSON cannot hold"},
      {[](TrackBuilder& b) { b.solid_lines = {SolidLine{.multiplier = -inf}}; },
       "solid line 0 has the value -inf, which JSON cannot hold"},
      {[](TrackBuilder& b) { b.solid_lines = {SolidLine{.gravity_well_size = inf}}; },
       "solid line 0 has the value inf, which JSON cannot hold"},
      {[](TrackBuilder& b) { b.scenery_lines = {SceneryLine{.width = not_a_number}}; },
       "scenery line 0 has the value nan, which JSON cannot hold"},
      {[](TrackBuilder& b) {
         b.riders = {Rider{Vec2{inf, 0}, Vec2{}, RemountMode::Off}};
       },
       "rider 0 has the value inf, which JSON cannot hold"},
      {[](TrackBuilder& b) { b.set_title("bad \xff"); },
       "the title is not UTF-8, which JSON cannot hold"},
      {[](TrackBuilder& b) { b.layers = {Layer{.id = 1, .name = "\xc0\x80"}}; },
       "a layer name is not UTF-8, which JSON cannot hold"},
  };
  for (const Case& c : cases) {
    TrackBuilder builder;
    c.change(builder);
    const Track track = built(std::move(builder));
    const auto written = writer::write(track);
    ASSERT_FALSE(written.has_value()) << c.want;
    EXPECT_EQ(written.error().message, c.want);
    // Asking for losses has to look at the values too, so that a caller hears of the refusal
    // before writing, in the same words.
    const auto lost = writer::losses(track);
    ASSERT_FALSE(lost.has_value()) << c.want;
    EXPECT_EQ(lost.error().message, c.want);
  }
}

// A long track is formatted in chunks on every core; the chunks come back in order, and the
// progress ends at the whole file.
Track long_track(int solid, int scenery) {
  TrackBuilder builder;
  for (int i = 0; i < std::max(solid, scenery); ++i) {
    // Makes the coordinates follow from the index, so a chunk out of place shows up in the
    // comparison.
    const double x = i * 0.37;
    if (i < solid) {
      // The multiplier cycles through 0, 2 and 1.5, so index 4, with remainder 1, gets 2. For
      // index 0 the negated x is -0.0.
      builder.solid_lines.push_back(SolidLine{.x1 = x,
                                              .y1 = -x,
                                              .multiplier = i % 3 == 0   ? 0.0
                                                            : i % 3 == 1 ? 2.0
                                                                         : 1.5});
    }
    if (i < scenery) {
      // The first 30000 lines have a width and the rest none. That order can be written without
      // loss, and of 40000 lines it leaves 10000 for "linesArray" even when objects are asked for.
      builder.scenery_lines.push_back(
          SceneryLine{.width = i < 30000 ? std::optional(0.5) : std::nullopt, .x1 = -x});
    }
  }
  // This is the rider a file without a list stands for. Another Enabled rider would be listed and
  // reported as a loss, and the test that expects none from a long track would fail.
  builder.riders.push_back(Rider{Vec2{}, Vec2{0.4, 0}, RemountMode::Enabled});
  return built(std::move(builder));
}

/// Keeps what it is handed, or takes no more past `room` bytes.
struct TextSink final : writer::ByteSink {
  std::string text;
  // The default is the largest size, so the limit is not reached unless a test sets one.
  std::size_t room = std::string::npos;
  int puts_after_full = 0;
  bool put(std::string_view bytes) override {
    if (text.size() >= room) ++puts_after_full;
    // A piece that would pass the limit is refused whole and the text stays as it was; returning
    // false tells the writer to stop.
    if (text.size() + bytes.size() > room) return false;
    text += bytes;
    return true;
  }
};

// Written as it goes, a track is the same text as written whole, whatever holds its lines:
// chunks on every core, a few lines, one list empty, in both line forms. A sink that takes no
// more ends the write.
TEST(JsonWriter, WritesTheSameTextAsItGoes) {
  const Track tracks[] = {long_track(40000, 40000), long_track(40000, 0), long_track(0, 40000),
                          long_track(5, 3), long_track(0, 0)};
  for (const Track& track : tracks) {
    for (const bool compact : {false, true}) {
      SCOPED_TRACE(testing::Message() << track.solid_lines.size() << " solid, "
                                      << track.scenery_lines.size() << " scenery, " << compact);
      const auto whole = writer::write(track, {.compact_lines = compact});
      ASSERT_TRUE(whole.has_value());
      TextSink sink;
      Progress progress;
      // The empty braces stand for a stop token without a source, which cannot ask the write to
      // stop.
      const auto streamed =
          writer::write_to(sink, track, {.compact_lines = compact}, {}, &progress);
      ASSERT_TRUE(streamed.has_value());
      // The text went to the sink, so the result carries only the losses.
      EXPECT_TRUE(streamed->bytes.empty());
      EXPECT_EQ(sink.text, whole->bytes.text());
      EXPECT_EQ(streamed->losses, whole->losses);
      EXPECT_EQ(progress.done, sink.text.size());

      TextSink full;
      // Half the full text is sure to be too little, so the write has to fail partway.
      full.room = sink.text.size() / 2;
      const auto cut = writer::write_to(full, track, {.compact_lines = compact});
      if (sink.text.size() < 2) continue;
      EXPECT_FALSE(cut.has_value());
      EXPECT_LE(full.puts_after_full, 1);
    }
  }
}

TEST(JsonWriter, LongTracksComeBackInOrder) {
  const Track track = long_track(40000, 40000);
  for (const bool compact : {false, true}) {
    Progress progress;
    const auto written = writer::write(track, {.compact_lines = compact}, {}, &progress);
    ASSERT_TRUE(written.has_value());
    // Progress counts bytes of output, not lines, and must end exactly at the size of the text.
    EXPECT_EQ(progress.done, written->bytes.size());
    EXPECT_EQ(written->losses, std::vector<std::string>{});
    const auto back = reader::read(written->view());
    ASSERT_TRUE(back.has_value()) << debug_form(back.error());
    EXPECT_TRUE(same_track(*back, track));
  }
}

// A stopped write gives no bytes, only the one error.
TEST(JsonWriter, StopsWhenAsked) {
  TrackBuilder builder;
  builder.solid_lines.resize(100000);
  const Track track = built(std::move(builder));
  // The stop is requested before the write begins, so the outcome does not depend on how fast the
  // lines are formatted.
  std::stop_source stop;
  stop.request_stop();
  for (const bool compact : {false, true}) {
    const auto written = writer::write(track, {.compact_lines = compact}, stop.get_token());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, write_cancelled);
  }
}
