/*
 * Feeds literal and generated JSON texts to the reader and checks the track or the error that
 * comes back. Small helpers wrap a text, read it and turn a failure into words, so that a test is
 * mostly a table of inputs with the wanted outcome and a loop with a trace naming the row. The
 * later part makes long line lists and compares three ways in, the full read, the quick read in
 * pieces and the streamed read from a byte source, with the full read as the measure. Exact
 * messages, columns and the order of checks are part of what is held fixed here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_json/detail/read_paths.hpp"
#include "zandolo/format_json/reader.hpp"

namespace {

using zandolo::format_core::GridVersion;
using zandolo::format_core::Layer;
using zandolo::format_core::LayerFolder;
using zandolo::format_core::RemountMode;
using zandolo::format_core::Rgb;
using zandolo::format_core::Rider;
using zandolo::format_core::SceneryLine;
using zandolo::format_core::SolidLine;
using zandolo::format_core::Track;
using zandolo::format_core::TrackBuilder;
using zandolo::format_core::Vec2;
using zandolo::format_json::JsonReadError;
namespace reader = zandolo::format_json::reader;

// The bytes are passed by length, so a NUL inside the text reaches the reader like any other byte.
// The span is only a view: the text has to live until the read returns, which a temporary in the
// caller's expression does.
std::expected<Track, JsonReadError> read_text(std::string_view text) {
  return reader::read(std::as_bytes(std::span(text.data(), text.size())));
}

/// The track, or an empty one after reporting why the read failed.
Track read_ok(std::string_view text) {
  auto track = read_text(text);
  if (!track) {
    ADD_FAILURE() << text << "\n  failed: " << debug_form(track.error());
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an empty track goes back. The caller's later checks then run on that track, and
    // those that index into a list need a size check first.
    return TrackBuilder{}.build();
  }
  return std::move(*track);
}

// A successful read gives "(read)", which differs from the error texts in the tables, so an input
// that unexpectedly reads shows up as an ordinary mismatch with its row's trace.
std::string error_text(std::string_view text) {
  const auto track = read_text(text);
  return track ? std::string("(read)") : debug_form(track.error());
}

/// The parse error's message alone, or why there is none.
std::string parse_message(std::string_view text) {
  const auto track = read_text(text);
  if (track) return "(read)";
  // An error from outside the parse, such as a bad version or line type, has no parse message. Its
  // whole debug form is returned instead, which lets one table mix both sorts: a line type of 255
  // is expected as UnsupportedLineType("255") beside plain parser messages.
  if (track.error().kind != JsonReadError::Kind::Other ||
      track.error().other.kind != zandolo::format_json::JsonOtherError::Kind::Parse) {
    return debug_form(track.error());
  }
  return track.error().other.parse.message;
}

/// A track of version 6.2 with more members after the version.
std::string track_with(std::string_view members) {
  // The text before the members is 17 bytes long, so the first member starts at column 18; the
  // columns in the tables count from there. At least one member must be given, or the comma after
  // the version would be left trailing and the text would not be JSON.
  return R"({"version":"6.2",)" + std::string(members) + "}";
}

/// The 24-element positional track with `version` and one more element set.
std::string positional_track(std::size_t index, std::string_view value) {
  std::string out = "[";
  for (std::size_t i = 0; i < 24; ++i) {
    if (i > 0) out += ',';
    // Element 4 is the version, and it wins over the caller's value, so an index of 4 would drop
    // the value without a word. An index of 24 or more would do the same. The tests use 0 for the
    // label, 5 for the lines and 9 for the start position.
    out += i == 4 ? "\"6.2\"" : i == index ? std::string(value) : "null";
  }
  return out + "]";
}

// Compares whole debug forms, so kind, message, line and column are all fixed at once. The offsets
// of the UTF-8 errors can be counted by hand: 12 bytes stand before the lone \xC3, whose next byte
// is a quote and so makes it one bad byte, while the text ending in \xE2\x82 has 15 good bytes and
// then an unfinished sequence, which has no length.
TEST(JsonReadError, DebugForms) {
  struct Case {
    std::string text;
    std::string_view want;
  };
  // The column depends on the fault. A wrong plain value is told at its last byte: in
  // "duration":"5" the value fills columns 29 to 31, giving 31. A map where something else belongs
  // is told at its opening brace, a missing field or a short array at the closing bracket, and a
  // duplicate key at the last byte of the second key, 26 in the second row.
  const Case cases[] = {
      // The schema's own messages.
      {"{}", R"(Other(JsonParseError { message: "missing field `version`", line: 1, column: 2 }))"},
      {R"({"version":"6.2","version":"6.1"})",
       R"(Other(JsonParseError { message: "duplicate field `version`", line: 1, column: 26 }))"},
      {"[]",
       R"(Other(JsonParseError { message: "invalid length 0, expected struct JsonTrack with 24 elements", line: 1, column: 2 }))"},
      {track_with(R"("lines":[[5,0,0,0,1,1,null,null,null,null,null]])"),
       R"(Other(JsonParseError { message: "invalid length 11, expected struct JsonLine with 12 elements", line: 1, column: 64 }))"},
      {track_with(R"("layers":[[1]])"),
       R"(Other(JsonParseError { message: "invalid length 1, expected struct JsonLayer with 7 elements", line: 1, column: 30 }))"},
      {track_with(R"("riders":[[]])"),
       R"(Other(JsonParseError { message: "invalid length 0, expected struct JsonRider with 4 elements", line: 1, column: 29 }))"},
      {track_with(R"("startPosition":[1])"),
       R"(Other(JsonParseError { message: "invalid length 1, expected struct V2 with 2 elements", line: 1, column: 36 }))"},
      {track_with(R"("gameTriggers":[[1,0,40]])"),
       R"(Other(JsonParseError { message: "invalid length 3, expected struct MorvaneJsonTrigger with 10 elements", line: 1, column: 41 }))"},
      {track_with(R"("triggers":[{"id":1,"zoom":true,"target":2,"frames":40}])"),
       R"(Other(JsonParseError { message: "missing field `ID`", line: 1, column: 72 }))"},
      {track_with(R"("triggers":[[1,true]])"),
       R"(Other(JsonParseError { message: "invalid length 2, expected struct MorvaneJsonLegacyZoomTrigger with 4 elements", line: 1, column: 37 }))"},
      {"5",
       R"(Other(JsonParseError { message: "invalid type: integer `5`, expected struct JsonTrack", line: 1, column: 1 }))"},
      {track_with(R"("lines":[5])"),
       R"(Other(JsonParseError { message: "invalid type: integer `5`, expected struct JsonLine", line: 1, column: 27 }))"},
      {track_with(R"("layers":["x"])"),
       R"(Other(JsonParseError { message: "invalid type: string \"x\", expected struct JsonLayer", line: 1, column: 30 }))"},
      {track_with(R"("riders":[true])"),
       R"(Other(JsonParseError { message: "invalid type: boolean `true`, expected struct JsonRider", line: 1, column: 31 }))"},
      {track_with(R"("startPosition":2.5)"),
       R"(Other(JsonParseError { message: "invalid type: floating point `2.5`, expected struct V2", line: 1, column: 36 }))"},
      {track_with(R"("gameTriggers":[null])"),
       R"(Other(JsonParseError { message: "invalid type: null, expected struct MorvaneJsonTrigger", line: 1, column: 37 }))"},
      {track_with(R"("triggers":[[[]]])"),
       R"(Other(JsonParseError { message: "invalid type: sequence, expected u32", line: 1, column: 31 }))"},
      {track_with(R"("linesArray":[{}])"),
       R"(Other(JsonParseError { message: "invalid type: map, expected an array representing a line", line: 1, column: 32 }))"},
      {track_with(R"("linesArray":[[0,5,0,0,10,0]])"),
       R"(Other(JsonParseError { message: "invalid length 6, expected an array representing a line", line: 1, column: 45 }))"},
      {track_with(R"("linesArray":[[3]])"),
       R"(Other(JsonParseError { message: "Unknown line type: 3", line: 1, column: 33 }))"},
      {track_with(R"("layers":[{"id":1,"name":"","visible":true,"folderId":2.5}])"),
       R"(Other(JsonParseError { message: "data did not match any variant of untagged enum FaultyU32", line: 1, column: 74 }))"},
      {track_with(
           R"("riders":[{"startPosition":[0,0],"startVelocity":[0,0],"remountable":"true"}])"),
       R"(Other(JsonParseError { message: "data did not match any variant of untagged enum FaultyBool", line: 1, column: 92 }))"},
      // Plain values of the wrong kind or out of range, and the parser's own words on broken JSON.
      {track_with(R"("duration":"5")"),
       R"(Other(JsonParseError { message: "invalid type: string \"5\", expected u32", line: 1, column: 31 }))"},
      {track_with(R"("duration":1e3)"),
       R"(Other(JsonParseError { message: "invalid type: floating point `1000.0`, expected u32", line: 1, column: 31 }))"},
      {track_with(R"("duration":1e5)"),
       R"(Other(JsonParseError { message: "invalid type: floating point `100000.0`, expected u32", line: 1, column: 31 }))"},
      {track_with(R"("lines":[0.00015])"),
       R"(Other(JsonParseError { message: "invalid type: floating point `0.00015`, expected struct JsonLine", line: 1, column: 33 }))"},
      {track_with(R"("triggers":[[1,true,2,40,[5]]])"),
       R"(Other(JsonParseError { message: "trailing characters", line: 1, column: 43 }))"},
      {track_with(R"("duration":4294967296)"),
       R"(Other(JsonParseError { message: "invalid value: integer `4294967296`, expected u32", line: 1, column: 38 }))"},
      {track_with(R"("label":{})"),
       R"(Other(JsonParseError { message: "invalid type: map, expected a string", line: 1, column: 26 }))"},
      {track_with(R"("zeroStart":0)"),
       R"(Other(JsonParseError { message: "invalid type: integer `0`, expected a boolean", line: 1, column: 30 }))"},
      {track_with(R"("lines":{})"),
       R"(Other(JsonParseError { message: "invalid type: map, expected a sequence", line: 1, column: 26 }))"},
      {"{\n  \"version\": \"6.2\",\n  \"x\": tru\n}",
       R"(Other(JsonParseError { message: "Invalid value.", line: 3, column: 11 }))"},
      {"{\"version\":\"6.2\",\"label\":\"\u00e9\",\"x\":tru}",  // columns count bytes
       R"(Other(JsonParseError { message: "Invalid value.", line: 1, column: 38 }))"},
      {"{\"version\":\"6.2\"}\n\n  []",
       R"(Other(JsonParseError { message: "The document root must not be followed by other values.", line: 3, column: 3 }))"},
      {"", R"(Other(JsonParseError { message: "The document is empty.", line: 1, column: 1 }))"},
      // The checks after the parse.
      {R"({"version":"7.0"})", R"(UnsupportedGridVersion("7.0"))"},
      {R"({"version":"6.0 "})", R"(UnsupportedGridVersion("6.0 "))"},
      {R"({"version":""})", R"(UnsupportedGridVersion(""))"},
      {R"({"version":"a\"b\\"})", R"(UnsupportedGridVersion("a\"b\\"))"},
      {track_with(R"("lines":[{"id":1,"type":5,"x1":0,"y1":0,"x2":1,"y2":1}])"),
       R"(UnsupportedLineType("5"))"},
      {track_with(R"("bgR":255,"lineB":256)"), "Other(IntegerRangeError)"},
      {track_with(R"("gameTriggers":[{"triggerType":4,"start":0,"end":1,"zoomTarget":1}])"),
       R"(UnsupportedTriggerType("4"))"},
      {track_with(R"("gameTriggers":[{"triggerType":1,"start":0,"end":40,"zoomTarget":1,)"
                  R"("backgroundred":255,"backgroundblue":-2}])"),
       "InvalidTriggerFormat(\"MorvaneJsonTrigger { trigger_type: 1, start: 0, end: 40, "
       "zoom_target: 1.0, "
       "background_red: Some(Valid(255)), background_green: None, background_blue: "
       "Some(Invalid(-2)), "
       "line_red: None, line_green: None, line_blue: None }\")"},
      {track_with(R"("gameTriggers":[[2,3,4,0.1,null,null,null,1,2,300]])"),
       "Other(IntegerRangeError)"},
      {"{\"version\":\"\xC3\"}", "Other(Utf8Error { valid_up_to: 12, error_len: Some(1) })"},
      {"{\"version\":\"6.2\xE2\x82", "Other(Utf8Error { valid_up_to: 15, error_len: None })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A non-fatal check, so one row that differs does not hide the rows after it.
    EXPECT_EQ(error_text(c.text), c.want);
  }
}

TEST(JsonReader, SmallestTrackHasTheDefaultRider) {
  const Track track = read_ok(R"({"version":"6.2"})");
  EXPECT_EQ(track.grid_version, GridVersion::V6_2);
  EXPECT_TRUE(track.solid_lines.empty() && track.scenery_lines.empty() && track.layers.empty());
  EXPECT_TRUE(track.layer_folders.empty());
  EXPECT_FALSE(track.title || track.artist || track.description || track.duration);
  // With no riders member the track still gets one rider, at the origin, moving at 0.4 along x and
  // remountable as Enabled. A list in the file replaces this rider instead of adding to it.
  EXPECT_EQ(track.riders, (std::vector<Rider>{{Vec2{0, 0}, Vec2{0.4, 0}, RemountMode::Enabled}}));

  // For the default rider, zeroStart turns the 0.4 into 0 and startPosition becomes the place
  // where the rider starts.
  EXPECT_EQ(read_ok(R"({"version":"6.0","zeroStart":true,"startPosition":{"x":5,"y":-3}})").riders,
            (std::vector<Rider>{{Vec2{5, -3}, Vec2{0, 0}, RemountMode::Enabled}}));
  // A null list counts as no list and leaves the default rider, while the empty list on the next
  // line is a list that was given and leaves the track with no rider at all.
  EXPECT_EQ(read_ok(R"({"version":"6.1","riders":null})").riders.size(), 1u);
  EXPECT_TRUE(read_ok(R"({"version":"6.2","riders":[]})").riders.empty());
}

TEST(JsonReader, ConvertsEveryPartOfATrack) {
  // The values are picked so that rules collide: IDs out of order, both extension forms on one
  // line, a width on a solid line and a multiplier on a type 0 line. The trigger of type 0 carries
  // a red of -5 and the track must still read, as colours are checked just for the trigger types
  // that use them; the one of type 1 has its three colours in range.
  const Track track = read_ok(R"({
    "label": "Hill", "creator": "", "description": null, "duration": 1200, "version": "6.1",
    "script": "", "startZoom": 2, "xGravity": 0, "yGravity": 1, "gravityWellSize": 4.5,
    "bgR": 0, "bgG": 255, "bgB": 0, "lineR": 1, "lineG": 2, "lineB": 3,
    "startPosition": {"x": 10, "y": 10},
    "lines": [
      {"id": 2, "type": 1, "x1": 1, "y1": 2, "x2": 3, "y2": 4, "extended": 2, "leftExtended": true},
      {"id": 1, "type": 0, "x1": 5, "y1": 6, "x2": 7, "y2": 8, "multiplier": 3, "flipped": 1,
       "leftExtended": 1, "rightExtended": false, "width": 9},
      {"id": 3, "type": 1, "x1": 0, "y1": 0, "x2": 1, "y2": 1, "multiplier": 0, "leftExtended": true},
      {"id": 9, "type": 2, "x1": 1, "y1": 1, "x2": 2, "y2": 2},
      {"id": 8, "type": 2, "x1": 1, "y1": 1, "x2": 2, "y2": 2, "width": 0.5}
    ],
    "linesArray": [[1, 4, 0, 0, 1, 1, 3, true], [2, -1, 4, 4, 5, 5]],
    "layers": [
      {"id": 1, "type": 0, "name": "#ff0080Ground", "visible": true, "folderId": 4},
      {"id": 4, "name": "#ff0080Folder", "visible": false, "editable": true, "size": 0},
      {"id": 2, "name": "Sky", "visible": true, "editable": false, "folderId": -1, "size": null}
    ],
    "riders": [
      {"startPosition": {"x": 1, "y": 2}, "startVelocity": {"x": 0, "y": 0}},
      {"startPosition": [0, 0], "startVelocity": [1, 1], "startAngle": 3, "remountable": 2},
      {"startPosition": [0, 0], "startVelocity": [1, 1], "remountable": true},
      {"startPosition": [0, 0], "startVelocity": [1, 1], "remountable": 0}
    ],
    "triggers": [{"ID": 1, "zoom": true, "target": 2, "frames": 40}],
    "gameTriggers": [
      {"triggerType": 0, "start": 0, "end": 1, "zoomTarget": 1, "backgroundred": -5},
      {"triggerType": 1, "start": 0, "end": 1, "zoomTarget": 1,
       "backgroundred": 0, "backgroundgreen": 255, "backgroundblue": 7}
    ]
  })");
  EXPECT_EQ(track.grid_version, GridVersion::V6_1);
  EXPECT_EQ(track.title, "Hill");
  EXPECT_EQ(track.artist, "");
  EXPECT_EQ(track.description, std::nullopt);
  EXPECT_EQ(track.duration, 1200u);
  EXPECT_EQ(track.audio_filename, std::nullopt);
  // The fifth number is the track's gravityWellSize, which each solid line receives. After it come
  // the multiplier, then flipped, left extended and right extended. In "extended" bit 1 is left
  // and bit 2 is right, so the value 2 on ID 2 sets right alone; the 3 in the compact line sets
  // both.
  const std::vector<SolidLine> solid{
      {5, 6, 7, 8, 4.5, 0.0, true, true, false},    // id 1: type 0 drops its multiplier
      {1, 2, 3, 4, 4.5, 1.0, false, false, true},   // id 2: "extended" wins over "leftExtended"
      {0, 0, 1, 1, 4.5, 0.0, false, false, false},  // id 3: one extension key alone sets neither
      {0, 0, 1, 1, 4.5, 1.0, true, true, true},     // id 4: compact, multiplier 1 by default
  };
  EXPECT_EQ(track.solid_lines, solid);
  // Scenery is not sorted by ID: 9 stays before 8 as in the file, and the compact line follows the
  // object lines. An object line without a width gets 1, while a compact one has no place for a
  // width and keeps none.
  EXPECT_EQ(
      track.scenery_lines,
      (std::vector<SceneryLine>{{1.0, 1, 1, 2, 2}, {0.5, 1, 1, 2, 2}, {std::nullopt, 4, 4, 5, 5}}));
  // The prefix #ff0080 is read as 255, 0, 128 and taken off the name. Whether a record is a folder
  // depends on its size: 0 is a size and makes ID 4 a folder, null is none and leaves ID 2 a
  // layer. A folderId of -1 stands for no folder.
  EXPECT_EQ(track.layers,
            (std::vector<Layer>{{1, "Ground", 4u, Rgb{255, 0, 128}, true, std::nullopt},
                                {2, "Sky", std::nullopt, std::nullopt, true, false}}));
  // A folder has no colour, so its name keeps the prefix that a layer's name would lose.
  EXPECT_EQ(track.layer_folders, (std::vector<LayerFolder>{{4, "#ff0080Folder", false, true}}));
  // Start points in the list are relative to the track's startPosition: (1, 2) plus (10, 10) gives
  // (11, 12). Velocities are taken as they stand. The number 2 and the value true are both
  // remountable but stay apart as NumberFlag and BoolFlag, and 0 reads the same as a missing key.
  EXPECT_EQ(track.riders, (std::vector<Rider>{{Vec2{11, 12}, Vec2{0, 0}, RemountMode::Off},
                                              {Vec2{10, 10}, Vec2{1, 1}, RemountMode::NumberFlag},
                                              {Vec2{10, 10}, Vec2{1, 1}, RemountMode::BoolFlag},
                                              {Vec2{10, 10}, Vec2{1, 1}, RemountMode::Off}}));
}

TEST(JsonReader, EveryRecordReadsAlikeAsObjectAndAsArray) {
  struct Case {
    std::string object, positional;
  };
  // A positional record needs an element for each field, with null for an optional one that is
  // absent, so a line has twelve elements with the multiplier eleventh and the width last. Nested
  // records may mix the forms, as the rider row does with one array point and one object point.
  const Case cases[] = {
      {R"({"label":"A","version":"6.2"})", positional_track(0, R"("A")")},
      {track_with(R"("startPosition":{"x":5,"y":-3})"), positional_track(9, "[5,-3]")},
      {track_with(R"("lines":[{"id":5,"type":1,"x1":1,"y1":2,"x2":3,"y2":4,"flipped":true,)"
                  R"("leftExtended":1,"rightExtended":false,"multiplier":2.5}])"),
       track_with(R"("lines":[[5,1,1,2,3,4,true,1,false,null,2.5,null]])")},
      {track_with(R"("lines":[{"type":2,"x1":1,"y1":2,"x2":3,"y2":4,"width":2,"id":0}])"),
       positional_track(5, "[[0,2,1,2,3,4,null,null,null,null,null,2]]")},
      {track_with(
           R"("layers":[{"id":3,"type":0,"name":"#ff0000Red","visible":true,"editable":false,"folderId":2},)"
           R"({"id":4,"name":"F","visible":true,"size":3}])"),
       track_with(
           R"("layers":[[3,0,"#ff0000Red",true,false,2,null],[4,null,"F",true,null,null,3]])")},
      {track_with(R"("riders":[{"startPosition":{"x":1,"y":2},"startVelocity":{"x":3,"y":4},)"
                  R"("startAngle":0.5,"remountable":1}])"),
       track_with(R"("riders":[[[1,2],{"x":3,"y":4},0.5,1]])")},
      {track_with(R"("gameTriggers":[{"triggerType":2,"start":0,"end":1,"zoomTarget":2,)"
                  R"("lineRed":1,"lineGreen":2,"lineBlue":3}])"),
       track_with(R"("gameTriggers":[[2,0,1,2,null,null,null,1,2,3]])")},
      {track_with(R"("triggers":[{"ID":1,"zoom":true,"target":2,"frames":40}])"),
       track_with(R"("triggers":[[1,true,2,40]])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    // Two failed reads would compare equal as empty tracks, but read_ok has by then already failed
    // the test for each of them.
    EXPECT_EQ(read_ok(c.object), read_ok(c.positional));
  }
  // Both forms still fail alike: the positional form checks every element's kind too.
  EXPECT_EQ(parse_message(track_with(R"("riders":[[[1,2],[3,4],0.5,"x"]])")),
            "data did not match any variant of untagged enum FaultyBool");
  // An element too many is told as trailing characters, unlike one too few, which gives an invalid
  // length.
  EXPECT_EQ(parse_message(track_with(R"("triggers":[[1,true,2,40,5]])")), "trailing characters");
  EXPECT_EQ(parse_message(track_with(R"("triggers":[[1,null,2,40]])")),
            "invalid type: null, expected a boolean");
}

TEST(JsonReader, KeysMatchExactlyAndUnknownOnesAreSkipped) {
  // "Label" differs from "label" in case and is skipped. Were it taken for the same key, the title
  // would be "x" or the null after it would fail as a duplicate.
  EXPECT_EQ(read_ok(track_with(R"("foo":[1,{"bar":null}],"Label":"x","label":null)")).title,
            std::nullopt);
  // An escaped key is the same key; null counts as given for the duplicate check.
  EXPECT_EQ(read_ok(R"({"ver\u0073ion":"6.2","label":"\u00e9\ud83d\ude00"})").title,
            "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(parse_message(track_with(R"("label":null,"label":"x")")), "duplicate field `label`");
  // Null in a field that must be there is a value of the wrong kind, not a missing field. The two
  // faults have different messages, and the checks from here on keep them apart for strings,
  // numbers and records.
  EXPECT_EQ(parse_message(R"({"version":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(
      parse_message(track_with(R"("lines":[{"id":null,"type":0,"x1":0,"y1":0,"x2":0,"y2":0}])")),
      "invalid type: null, expected u32");
  EXPECT_EQ(parse_message(track_with(R"("lines":[{"type":0,"x1":0,"y1":0,"x2":0,"y2":0}])")),
            "missing field `id`");
  EXPECT_EQ(parse_message(track_with(R"("riders":[{"startVelocity":[0,0]}])")),
            "missing field `startPosition`");
}

// The first element decides the shape of the rest: types 0 and 1 need eight elements, type 2
// exactly six, and type 1 may have eleven, the last being the multiplier.
TEST(JsonReader, CompactLines) {
  struct Case {
    std::string_view line;
    std::optional<SolidLine> solid;
    std::optional<SceneryLine> scenery;
    std::string_view message;  ///< the parse error, when the line fails
  };
  // In the extension number just the two lowest bits count: 6 is 4 + 2, so right is set and the 4
  // is ignored. A type 1 line with 9 or 10 elements fails, since the two skipped places are
  // allowed only with a multiplier after them. They may hold any JSON, as the nested row shows. A
  // scenery ID may go down to -2147483648, while a solid line refuses -5.
  const Case cases[] = {
      {"[0,5,1,2,3,4,1,false]", SolidLine{1, 2, 3, 4, 10, 0, false, true, false}, {}, ""},
      {"[0,5,1,2,3,4,6,true]", SolidLine{1, 2, 3, 4, 10, 0, true, false, true}, {}, ""},
      {"[1,5,0,0,10,0,3,true]", SolidLine{0, 0, 10, 0, 10, 1, true, true, true}, {}, ""},
      {R"([1,5,0,0,10,0,3,true,"a",null,4])",
       SolidLine{0, 0, 10, 0, 10, 4, true, true, true},
       {},
       ""},
      {"[1,5,0,0,10,0,0,false,[[{}]],{\"a\":[1]},0]",
       SolidLine{0, 0, 10, 0, 10, 0, false, false, false},
       {},
       ""},
      {"[2,-1,0,0,10,0]", {}, SceneryLine{std::nullopt, 0, 0, 10, 0}, ""},
      {"[2,4294967295,1.5,0,10,0]", {}, SceneryLine{std::nullopt, 1.5, 0, 10, 0}, ""},
      {"[0,5,0,0,10,0,0,0]", {}, {}, "invalid type: integer `0`, expected a boolean"},
      {"[0,5,0,0,10,0]", {}, {}, "invalid length 6, expected an array representing a line"},
      {"[0,5,0,0,10,0,0,false,1]", {}, {}, "trailing characters"},
      {"[1,5,0,0,10,0,3,true,0]",
       {},
       {},
       "invalid length 9, expected an array representing a line"},
      {"[1,5,0,0,10,0,3,true,0,0]",
       {},
       {},
       "invalid length 10, expected an array representing a line"},
      {"[1,5,0,0,10,0,3,true,0,0,2.5]", {}, {}, "invalid type: floating point `2.5`, expected u32"},
      {"[1,5,0,0,10,0,3,true,0,0,1,1]", {}, {}, "trailing characters"},
      {"[2,-2147483649,0,0,10,0]",
       {},
       {},
       "data did not match any variant of untagged enum FaultyU32"},
      {"[2,null,0,0,10,0]", {}, {}, "data did not match any variant of untagged enum FaultyU32"},
      {"[2,1,0,0,10,0,0]", {}, {}, "trailing characters"},
      {"[0,-5,0,0,10,0,0,false]", {}, {}, "invalid value: integer `-5`, expected u32"},
      {"[3]", {}, {}, "Unknown line type: 3"},
      {"[255,1]", {}, {}, "Unknown line type: 255"},
      {"[256]", {}, {}, "invalid value: integer `256`, expected u8"},
      {"[]", {}, {}, "invalid length 0, expected an array representing a line"},
      {"[0]", {}, {}, "invalid length 1, expected an array representing a line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = track_with(R"("linesArray":[)" + std::string(c.line) + "]");
    // A row with a message must fail and has no track to compare. An empty message marks a row
    // that has to read.
    if (!c.message.empty()) {
      EXPECT_EQ(parse_message(text), c.message);
      continue;
    }
    const Track track = read_ok(text);
    // Both lists are compared for each row that reads, so a line that lands in the wrong list, or
    // in both, fails here too.
    EXPECT_EQ(track.solid_lines,
              c.solid ? std::vector<SolidLine>{*c.solid} : std::vector<SolidLine>{});
    EXPECT_EQ(track.scenery_lines,
              c.scenery ? std::vector<SceneryLine>{*c.scenery} : std::vector<SceneryLine>{});
  }
}

// A folderId may be any integer from -2147483648 to 4294967295, and a negative one means no
// folder. A remountable flag may be a boolean or an integer from 0 to 255. A value written as a
// fraction or with an exponent is refused even when it is whole, as 1e3 and 1.0 are.
TEST(JsonReader, LenientValues) {
  struct Case {
    std::string_view folder_id, remountable;  ///< the values given to one layer and one rider
    std::optional<std::uint32_t> folder;
    RemountMode remount;
    std::string_view message;
  };
  // In a failing row the value under test is paired with one that reads, so the enum named in the
  // message tells which of the two was refused. The rows with 4294967296 and 256 are one past the
  // upper ends, -2147483649 is one past the lower.
  const Case cases[] = {
      {"7", "true", 7u, RemountMode::BoolFlag, ""},
      {"4294967295", "false", 4294967295u, RemountMode::Off, ""},
      {"-3", "1", {}, RemountMode::NumberFlag, ""},
      {"-2147483648", "255", {}, RemountMode::NumberFlag, ""},
      {"0", "0", 0u, RemountMode::Off, ""},
      {"null", "null", {}, RemountMode::Off, ""},
      {"4294967296", "0", {}, {}, "data did not match any variant of untagged enum FaultyU32"},
      {"-2147483649", "0", {}, {}, "data did not match any variant of untagged enum FaultyU32"},
      {"2.5", "0", {}, {}, "data did not match any variant of untagged enum FaultyU32"},
      {"1e3", "0", {}, {}, "data did not match any variant of untagged enum FaultyU32"},
      {"\"7\"", "0", {}, {}, "data did not match any variant of untagged enum FaultyU32"},
      {"[7]", "0", {}, {}, "data did not match any variant of untagged enum FaultyU32"},
      {"1", "\"true\"", {}, {}, "data did not match any variant of untagged enum FaultyBool"},
      {"1", "256", {}, {}, "data did not match any variant of untagged enum FaultyBool"},
      {"1", "-1", {}, {}, "data did not match any variant of untagged enum FaultyBool"},
      {"1", "1.0", {}, {}, "data did not match any variant of untagged enum FaultyBool"},
      {"1", "{}", {}, {}, "data did not match any variant of untagged enum FaultyBool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder_id) + " " + std::string(c.remountable));
    const std::string text =
        track_with(std::string(R"("layers":[{"id":1,"name":"L","visible":true,"folderId":)")
                       .append(c.folder_id) +
                   R"(}],"riders":[{"startPosition":[0,0],"startVelocity":[0,0],"remountable":)" +
                   std::string(c.remountable) + "}]");
    if (!c.message.empty()) {
      EXPECT_EQ(parse_message(text), c.message);
      continue;
    }
    const Track track = read_ok(text);
    // Fatal, because the next line indexes the list and read_ok gives an empty track after a
    // failed read. The riders below are guarded in the same way.
    ASSERT_EQ(track.layers.size(), 1u);
    EXPECT_EQ(track.layers[0].folder_id, c.folder);
    ASSERT_EQ(track.riders.size(), 1u);
    EXPECT_EQ(track.riders[0].remountable, c.remount);
  }
  // The flag rule on lines: a number is set when not 0.
  const Track track = read_ok(track_with(
      R"("lines":[{"id":1,"type":0,"x1":0,"y1":0,"x2":1,"y2":1,"flipped":0,"leftExtended":200,"rightExtended":true}])"));
  // Flipped is 0 and stays clear, 200 sets the left extension just as 1 would, and true sets the
  // right one. The file names no gravity well size, so the line has the default of 10.
  EXPECT_EQ(track.solid_lines, (std::vector<SolidLine>{{0, 0, 1, 1, 10, 0, false, true, true}}));
}

TEST(JsonReader, ChecksRunInOrderAndTheFirstFailureWins) {
  const std::string bad_line = R"("lines":[{"id":1,"type":5,"x1":0,"y1":0,"x2":1,"y2":1}])";
  const std::string bad_trigger =
      R"("gameTriggers":[{"triggerType":9,"start":0,"end":1,"zoomTarget":1}])";
  // A trigger of type 2 needs the three line colours; the blue one is left out here.
  const std::string missing_colour =
      R"("gameTriggers":[{"triggerType":2,"start":0,"end":1,"zoomTarget":1,"lineRed":1,"lineGreen":2}])";
  struct Case {
    std::string text;
    std::string_view want;
  };
  // Read downwards, the rows give the order: UTF-8 before JSON syntax, then the version, the line
  // type, the track's own colours and last the triggers in file order. Among one trigger's colours
  // red comes before green: a red of 300 with no green or blue is a range error, not a format
  // error.
  const Case cases[] = {
      {std::string("\xFF").append(track_with(bad_line)),
       "Other(Utf8Error { valid_up_to: 0, error_len: Some(1) })"},
      {std::string("{").append(bad_line).append(R"(,"version":"6.3","x":tru})"), "Invalid value."},
      {R"({"version":"6.3",)" + bad_line + "}", R"(UnsupportedGridVersion("6.3"))"},
      {track_with(bad_trigger + ",\"bgB\":256," + bad_line), R"(UnsupportedLineType("5"))"},
      {track_with(bad_trigger + ",\"bgB\":256"), "Other(IntegerRangeError)"},
      {track_with(bad_trigger + "," + R"("triggers":[{"ID":1}])"), "missing field `zoom`"},
      {track_with(missing_colour + ",\"lines\":[]"), "InvalidTriggerFormat"},
      {track_with(
           R"("gameTriggers":[{"triggerType":1,"start":0,"end":1,"zoomTarget":1,"backgroundred":300},)"
           R"({"triggerType":7,"start":0,"end":1,"zoomTarget":1}])"),
       "Other(IntegerRangeError)"},
      {track_with(
           R"("gameTriggers":[{"triggerType":0,"start":0,"end":1,"zoomTarget":1,"lineRed":-1},)"
           R"({"triggerType":7,"start":0,"end":1,"zoomTarget":1}])"),
       R"(UnsupportedTriggerType("7"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string got = parse_message(c.text);
    // The start of the message is enough, so the InvalidTriggerFormat row need not repeat the dump
    // of the trigger. A message shorter than the wanted text still fails, as substr then returns
    // less.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want);
  }
}

TEST(JsonReader, SolidLinesSortByUnsignedIdKeepingFileOrderOnTies) {
  const Track track = read_ok(track_with(
      R"("lines":[{"id":9,"type":0,"x1":1,"y1":0,"x2":0,"y2":0},{"id":3,"type":0,"x1":2,"y1":0,"x2":0,"y2":0},)"
      R"({"id":4294967295,"type":1,"x1":3,"y1":0,"x2":0,"y2":0}],)"
      R"("linesArray":[[0,3,4,0,0,0,0,false],[0,0,5,0,0,0,0,false],[2,1,6,0,0,0],[1,3,7,0,0,0,0,false]])"));
  // Each x1 serves as a tag for its line. ID 0 is tag 5; the three lines with ID 3 are 2 from
  // "lines", then 4 and 7 from "linesArray"; ID 9 is 1; and 4294967295 is 3. A signed comparison
  // would take that last ID for -1 and put it first. Tag 6 is scenery and does not appear.
  std::vector<double> order;
  for (const SolidLine& line : track.solid_lines) order.push_back(line.x1);
  EXPECT_EQ(order, (std::vector<double>{5, 2, 4, 7, 1, 3}));

  // "lines" comes first on ties and among scenery lines even when "linesArray" stands before it.
  const Track reversed = read_ok(track_with(
      R"("linesArray":[[0,3,1,0,0,0,0,false],[2,0,2,0,0,0]],)"
      R"("lines":[{"id":3,"type":0,"x1":3,"y1":0,"x2":0,"y2":0},{"id":0,"type":2,"x1":4,"y1":0,"x2":0,"y2":0}])"));
  ASSERT_EQ(reversed.solid_lines.size(), 2u);
  EXPECT_EQ(reversed.solid_lines[0].x1, 3);
  EXPECT_EQ(reversed.solid_lines[1].x1, 1);
  ASSERT_EQ(reversed.scenery_lines.size(), 2u);
  EXPECT_EQ(reversed.scenery_lines[0].x1, 4);
  EXPECT_EQ(reversed.scenery_lines[1].x1, 2);

  // Many lines, IDs spread over all 32 bits with repeats, one ID for every fifth line: the same
  // order as a stable sort.
  std::vector<std::pair<std::uint32_t, int>> lines;
  // A fixed seed and unsigned arithmetic, which wraps at 32 bits by definition, give the same IDs
  // in each run, so a failure can be repeated.
  std::uint32_t state = 12345;
  std::string members = R"("linesArray":[)";
  for (int i = 0; i < 70000; ++i) {  // past the growing chunks of the line lists
    state = state * 1664525u + 1013904223u;
    const std::uint32_t id = i % 7 == 6   ? lines[static_cast<std::size_t>(i / 2)].first
                             : i % 5 == 0 ? 7u
                                          : state;
    // The index goes into the pair and, below, into the line's x1, so lines with equal IDs can
    // still be told apart after the sort.
    lines.emplace_back(id, i);
    members.append(i ? ",[0," : "[0,")
        .append(std::to_string(id))
        .append(",")
        .append(std::to_string(i));
    members.append(",0,0,0,0,false]");
  }
  // The comparison looks at the ID alone. Comparing whole pairs would also give file order on
  // ties, but by the index and not by the stability that the reader is measured against.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const Track many = read_ok(track_with(members + "]"));
  ASSERT_EQ(many.solid_lines.size(), lines.size());
  // Fatal, so a wrong order stops at the first line out of place and does not report tens of
  // thousands of them.
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(many.solid_lines[i].x1, lines[i].second) << i;
}

TEST(JsonReader, LayerColourPrefix) {
  struct Case {
    std::string_view name;
    std::optional<Rgb> colour;
    std::string_view rest;
  };
  // Two characters make one colour part, and a plus sign before a single digit is accepted: +f, +0
  // and +8 give 15, 0 and 8. In #f+0000x the first pair is f+, which is no number. The é takes two
  // bytes, so the pairs in that name would cut through it. A name without a full prefix stays
  // whole.
  const Case cases[] = {
      {"#ff0080Ground", Rgb{255, 0, 128}, "Ground"},
      {"#+f+0+8Sky", Rgb{15, 0, 8}, "Sky"},
      {"#00FF00", Rgb{0, 255, 0}, ""},
      {"#ff00zzRoad", {}, "#ff00zzRoad"},
      {"#ff008", {}, "#ff008"},
      {"#a\u00e912345", {}, "#a\u00e912345"},
      {"#f+0000x", {}, "#f+0000x"},
      {"ff0080Ground", {}, "ff0080Ground"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is put between the quotes as it is, so a row must not hold a quote, a backslash or
    // a control character without escaping it for JSON.
    const Track track = read_ok(track_with(R"("layers":[{"id":1,"name":")" + std::string(c.name) +
                                           R"(","visible":true}])"));
    ASSERT_EQ(track.layers.size(), 1u);
    EXPECT_EQ(track.layers[0].color, c.colour);
    EXPECT_EQ(track.layers[0].name, c.rest);
  }
}

TEST(JsonReader, MalformedJsonFailsWhereverItStands) {
  // Most faults sit in the unknown member "x", which shows that a skipped value must still be
  // valid JSON. The NUL bytes are appended as characters because a literal turned into a string
  // would end at them.
  const std::string cases[] = {
      track_with(R"("x":[01])"),
      track_with(R"("x":tru)"),
      track_with("\"x\":\"a\tb\""),
      "\xEF\xBB\xBF"
      R"({"version":"6.2"})",
      track_with(R"("x":NaN)"),
      track_with(R"("x":Infinity)"),
      track_with(R"("x":-)"),
      track_with(R"("x":1.)"),
      track_with(R"("x":.5)"),
      track_with(R"("x":[1,])"),
      track_with(R"("x":{"a":1,})"),
      track_with(R"("x":'a')"),
      track_with(R"("x":"\x")"),
      track_with(R"("x":"\ud800")"),
      track_with(R"("x":"\udc00")"),
      track_with(R"("\udc00":1)"),
      track_with(R"("x":1e400)"),
      track_with(R"("x":10e308)"),
      track_with(R"("x":1 // comment)"),
      R"({"version":"6.2"} x)",
      R"({"version":"6.2"}{})",
      std::string(R"({"version":"6.2"})") + '\0',
      std::string(R"({"version":"6.2"})") + '\0' + "x",
      R"({"version":"6.2")",
      track_with(R"("lines":[)"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const auto track = read_text(text);
    // Fatal, since asking a successful result for its error is undefined.
    ASSERT_FALSE(track.has_value());
    EXPECT_EQ(track.error().kind, JsonReadError::Kind::Other);
    // Which message comes is left open here. The kind matters: broken JSON has to end as a parse
    // error and not as a UTF-8 error or one of the checks after the parse.
    EXPECT_EQ(track.error().other.kind, zandolo::format_json::JsonOtherError::Kind::Parse);
  }
}

TEST(JsonReader, DeepNestingNeverOverflowsTheStack) {
  // At a million levels even a few dozen bytes of call stack for each bracket would pass the usual
  // stack limits, so a reader that recursed on nesting would crash here and not just fail a check.
  constexpr std::size_t depth = 1'000'000;
  const std::string open(depth, '['), close(depth, ']');
  // Skipped values may nest as deep as they like.
  EXPECT_TRUE(read_text(track_with("\"x\":" + open + close)).has_value());
  // The nest stands in the ninth place of a compact line, one of the two that are skipped, so the
  // elements after it must still be found: 0 in the tenth place and the multiplier 1 in the
  // eleventh.
  EXPECT_TRUE(
      read_text(track_with(R"("linesArray":[[1,5,0,0,10,0,3,true,)" + open + close + ",0,1]]"))
          .has_value());
  // A record value fails at its first bracket; a skipped value never closed fails at the end.
  EXPECT_EQ(parse_message(track_with("\"lines\":" + open + close)),
            "invalid type: sequence, expected u32");
  // The first bracket opens a positional track, whose first element is the label. The second
  // bracket is therefore a sequence where a string belongs, and the rest of the nest does not
  // matter.
  EXPECT_EQ(parse_message(open + close), "invalid type: sequence, expected a string");
  EXPECT_EQ(parse_message(track_with("\"x\":" + open)), "Invalid value.");
  EXPECT_EQ(parse_message(track_with("\"x\":" + std::string(depth, '{'))),
            "Missing a name for object member.");
}

// A skipped value is read without the parser's stack, yet every fault in it is told as the
// parser tells it, at the byte where the parser stops: column 22 is the value's first byte.
TEST(JsonReader, FaultsInsideSkippedValuesKeepTheParsersWords) {
  struct Case {
    std::string value;
    std::string_view message;
    std::size_t column;
  };
  // Deep enough to show that the place of a fault is still right after many open brackets.
  const std::string deep(100'000, '[');
  // In [1 2] the bracket is column 22 and the 2, where a comma should be, is 25. The closing brace
  // that track_with adds belongs to the text: in the unclosed string it is read as part of the
  // string, so the end is at 27. The two oversized numbers differ: 1e400 is told at its first
  // byte, 23, and 10e308 at its last, 28. The deep row stops two bytes after its first digit's
  // column, 22 plus 100000.
  const Case cases[] = {
      {"[1 2]", "Missing a comma or ']' after an array element.", 25},
      {"[1,]", "Invalid value.", 25},
      {"[}", "Invalid value.", 23},
      {R"({"a" 1})", "Missing a colon after a name of object member.", 27},
      {"{1:2}", "Missing a name for object member.", 23},
      {R"({"a":1,})", "Missing a name for object member.", 29},
      {R"({"a":1 "b":2})", "Missing a comma or '}' after an object member.", 29},
      {R"({"a":])", "Invalid value.", 27},
      {"[nul]", "Invalid value.", 26},
      {"[x]", "Invalid value.", 23},
      {"[1.]", "Miss fraction part in number.", 25},
      {R"(["\x"])", "Invalid escape character in string.", 24},
      {R"(["ab)", "Missing a closing quotation mark in string.", 27},
      {R"([1e400])", "Number too big to be stored in double.", 23},
      {R"([10e308])", "number out of range", 28},
      {R"({"\udc00":1})", "The surrogate pair in string is invalid.", 30},
      {std::string("[") + '\0' + "]", "Invalid value.", 23},
      {deep + "1 2", "Missing a comma or ']' after an array element.", 22 + deep.size() + 2},
  };
  for (const Case& c : cases) {
    // The trace is cut because the last value is 100,000 bytes long and would flood the output.
    SCOPED_TRACE(c.value.substr(0, 40));
    const auto track = read_text(track_with("\"x\":" + c.value));
    ASSERT_FALSE(track.has_value());
    ASSERT_EQ(track.error().other.kind, zandolo::format_json::JsonOtherError::Kind::Parse);
    EXPECT_EQ(track.error().other.parse.message, c.message);
    EXPECT_EQ(track.error().other.parse.line, 1u);
    EXPECT_EQ(track.error().other.parse.column, c.column);
  }
  // The same kind of value, whole, is simply skipped; so is one nested deep in objects.
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += R"({"a":)";
  EXPECT_TRUE(
      read_text(track_with("\"x\":" + objects + "[]" + std::string(100'000, '}'))).has_value());
}

// A read whose result is no longer wanted ends with Other(Cancelled) and no track.
TEST(JsonReader, AStoppedReadIsCancelled) {
  const std::string text = track_with(R"("lines":[{"id":1,"type":0,"x1":0,"y1":0,"x2":1,"y2":1}])");
  const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
  std::stop_source stop;
  // A token whose source has not been asked to stop changes nothing. This also shows that the text
  // itself reads, so the failure below can come only from the stop.
  EXPECT_TRUE(reader::read(bytes, stop.get_token()).has_value());
  stop.request_stop();
  // The stop is already requested when this read begins, and a single short line is enough input
  // for it to be noticed.
  const auto track = reader::read(bytes, stop.get_token());
  ASSERT_FALSE(track.has_value());
  EXPECT_EQ(debug_form(track.error()), "Other(Cancelled)");
}

// The progress a long read reports is the bytes it has read, all of them at the end.
TEST(JsonReader, ProgressEndsAtTheWholeFile) {
  // The loop makes a text of just under a million bytes, which gives the reader many lines to
  // report progress on.
  std::string text = R"({"version":"6.2","lines":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":)";
    text += std::to_string(i);
    text += R"(,"type":0,"x1":0,"y1":0,"x2":1,"y2":1})";
  }
  text += "]}";
  zandolo::format_core::Progress progress;
  ASSERT_TRUE(
      reader::read(std::as_bytes(std::span(text.data(), text.size())), {}, &progress).has_value());
  EXPECT_EQ(progress.done, text.size());
}

TEST(JsonReadError, DebugFormsOfCancelledAndOutOfMemory) {
  JsonReadError error;
  // The outer kind is left at its default, which prints as Other. Setting the inner kind by hand
  // gives the form of an error that a test cannot easily bring about, such as running out of
  // memory.
  error.other.kind = zandolo::format_json::JsonOtherError::Kind::Cancelled;
  EXPECT_EQ(debug_form(error), "Other(Cancelled)");
  error.other.kind = zandolo::format_json::JsonOtherError::Kind::OutOfMemory;
  EXPECT_EQ(debug_form(error), "Other(OutOfMemory)");
}

TEST(JsonReader, NumbersAtTheEdgesOfEachKind) {
  struct Case {
    std::string members;
    std::string_view message;  ///< empty when the track reads
  };
  // Left open after its comma: a row adds the rest of the line's fields and closes the line and
  // the list.
  const std::string line = R"("lines":[{"x1":0,"y1":0,"x2":0,"y2":0,)";
  // A type of 255 fits its 8 bits, so it passes the parse and fails in the later line type check,
  // while 256 already fails in the parse. An integer past 64 bits is still told as an integer with
  // its own digits. For zoom and gravity a number past a float's range reads, but one past a
  // double's range does not, and one too small for a double becomes zero without an error.
  const Case cases[] = {
      {line + R"("type":0,"id":4294967295}])", ""},
      {line + R"("type":0,"id":4294967296}])", "invalid value: integer `4294967296`, expected u32"},
      {line + R"("type":0,"id":18446744073709551616}])",
       "invalid value: integer `18446744073709551616`, expected u32"},
      {line + R"("type":0,"id":-1}])", "invalid value: integer `-1`, expected u32"},
      {line + R"("type":0,"id":3.0}])", "invalid type: floating point `3.0`, expected u32"},
      {line + R"("type":0,"id":1e3}])", "invalid type: floating point `1000.0`, expected u32"},
      {line + R"("type":0,"id":1E0}])", "invalid type: floating point `1.0`, expected u32"},
      {line + R"("id":1,"type":255}])", R"(UnsupportedLineType("255"))"},
      {line + R"("id":1,"type":256}])", "invalid value: integer `256`, expected u8"},
      {R"("layers":[{"id":1,"name":"","visible":true,"folderId":-2147483648}])", ""},
      {R"("startZoom":3.4028235e38,"xGravity":1e39,"yGravity":-1e39)", ""},
      {R"("gravityWellSize":1.7976931348623157e308)", ""},
      {R"("gravityWellSize":1.7976931348623159e308)", "number out of range"},
      {R"("gravityWellSize":1e-400,"startZoom":-1e-400)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(parse_message(track_with(c.members)), c.message.empty() ? "(read)" : c.message);
  }

  // Doubles are the correctly rounded value of their text; floats the double rounded again.
  const auto well_size = [](std::string_view number) {
    // The size can be seen only on a solid line, so the text carries one compact line to hold it.
    const Track track = read_ok(track_with(R"("gravityWellSize":)" + std::string(number) +
                                           R"(,"linesArray":[[0,1,0,0,1,1,0,false]])"));
    // A failed read gives a track with no lines. The -1 avoids indexing into the empty list and
    // matches none of the wanted sizes.
    return track.solid_lines.empty() ? -1.0 : track.solid_lines[0].gravity_well_size;
  };
  EXPECT_EQ(well_size("0.1"), 0.1);
  EXPECT_EQ(well_size("1.7976931348623157e308"), std::numeric_limits<double>::max());
  EXPECT_EQ(well_size("4.9e-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(well_size("1e-400"), 0.0);
  EXPECT_EQ(well_size("9007199254740993"), 9007199254740992.0);  // ties go to even
  EXPECT_EQ(well_size("0.30000000000000004441"), 0.30000000000000004);
  const auto zoom_text = [](std::string_view number) {
    // A trigger of type 1 without colours fails its check, and the error prints the trigger, so
    // the zoom target as it was stored can be read from the text. The number given has to be one
    // that parses, or the error is a different one.
    return error_text(track_with(R"("gameTriggers":[[1,0,0,)" + std::string(number) +
                                 ",null,null,null,null,null,null]]"));
  };
  EXPECT_NE(zoom_text("3.4028235e38").find("zoom_target: 3.4028235e+38,"), std::string::npos);
  EXPECT_NE(zoom_text("1e39").find("zoom_target: inf,"), std::string::npos);
  EXPECT_NE(zoom_text("0.1").find("zoom_target: 0.1,"), std::string::npos);
  // 16777217 is 2^24 + 1, which a double holds but a float does not; it lies midway between two
  // floats and goes to the even one, 16777216.
  EXPECT_NE(zoom_text("16777217").find("zoom_target: 16777216.0,"), std::string::npos);
  EXPECT_NE(zoom_text("100000").find("zoom_target: 100000.0,"), std::string::npos);
  EXPECT_NE(zoom_text("0.00025").find("zoom_target: 0.00025,"), std::string::npos);
}

}  // namespace

namespace {

namespace detail = zandolo::format_json::reader::detail;

std::span<const std::byte> as_bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

/// The elements of a "lines" list of `count` lines, with spaces and new lines between some.
std::string object_lines(int count) {
  std::string text;
  const auto add = [&](const auto&... parts) { (text.append(parts), ...); };
  for (int i = 0; i < count; ++i) {
    if (i > 0) add(i % 7 ? "," : " ,\n ");
    add(R"({"id":)", std::to_string((i * 7919) % 3001), R"(,"type":)", std::to_string(i % 3));
    add(R"(,"x1":)", std::to_string(i), R"(.5,"y1":-0,"x2":1e-5,"y2":)", std::to_string(-i));
    add(i % 5 ? R"(,"flipped":1,"extended":2})" : R"(,"width":0.25})");
  }
  return text;
}

/// The elements of a "linesArray" list of `count` lines of all three kinds.
std::string compact_lines(int count) {
  std::string text;
  const auto add = [&](const auto&... parts) { (text.append(parts), ...); };
  for (int i = 0; i < count; ++i) {
    if (i > 0) add(",");
    // Odd lines use their index as ID and even ones count down from 3000, so the IDs are out of
    // order but differ. A count much above 3000 would give even lines negative IDs, which solid
    // compact lines refuse; the callers stay at 3000.
    add("[", std::to_string(i % 3), ",", std::to_string(i % 2 ? i : 3000 - i), ",1.25,2,3,4");
    // The tail fits the type: none for scenery, a multiplier of 9 after the two skipped places for
    // type 1, and the bare extension and flag for type 0.
    add(i % 3 == 2 ? "]" : i % 3 == 1 ? ",3,true,null,0,9]" : ",1,false]");
  }
  return text;
}

/// Many lines of both lists, with other members before, between and after them.
std::string long_track(int objects = 3000) {
  // The version comes last, so whether it is supported is known only after both line lists have
  // been passed.
  return R"({"label":"a","lines":[)" + object_lines(objects) +
         R"(],"riders":[{"startPosition":[1,2],"startVelocity":[0,0]}],"linesArray":[)" +
         compact_lines(3000) + R"(],"version":"6.2"})";
}

}  // namespace

// The quick read of the line lists, in pieces of a few lines or of all of them, and with the
// bytes coming one, a few or a megabyte at a time, gives exactly the full reader's track or
// error; what it does not read the same it leaves alone.
TEST(JsonQuickRead, GivesWhatTheFullReaderGives) {
  const std::string track = long_track();
  struct Case {
    std::string_view name;
    std::string text;
    bool quick;        ///< the quick read gives the outcome itself
    bool big = false;  ///< a run past a megabyte: read a byte at a time it would take long
  };
  const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    // Replaces the first match only. The text searched for must be present: a failed find gives
    // npos, and replace then throws.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const auto changed = [&](std::string_view from, std::string_view to) {
    return replaced(track, from, to);
  };
  const std::string rider = R"({"startPosition":[1,2],"startVelocity":[0,0]})";
  // Where quick is false, the quick read has to give up and return nothing, even if the text is
  // valid. That holds for brackets inside a string or a nested member that look like the seam
  // between two lines, and for faults in the lines. An unsupported version is different: it is
  // checked once the parse is done, so the quick read reports that error itself.
  const Case cases[] = {
      {"both lists and more", track, true},
      {"a version it does not know", changed("6.2", "7.0"), true},
      {"a text that looks like a seam", changed(R"("y1":-0)", R"("y1":0,"s":"},{\"")"), false},
      {"a list that ends inside a piece", changed(R"("riders")", R"("triggers":[],"riders")"),
       true},
      {"a line type past 2", changed(R"("type":1)", R"("type":7)"), false},
      {"cut short", track.substr(0, track.size() / 2), false},
      {"a number the full parser refuses", track_with(R"("linesArray":[[0,1,0e999,0,0,0,0,true]])"),
       false},
      {"seams in the members after each list",
       replaced(changed(rider, rider + "," + rider), R"(],"version")",
                R"(],"x":[[1],[2]],"version")"),
       true},
      {"spaces in seams and before the lists' closing brackets",
       replaced(replaced(changed("},{", "}" + std::string(100, ' ') + ",\n{"), R"(}],"riders")",
                         "}\n  ]\n,\"riders\""),
                R"(]],"version")", "]\r\n\t]  ,\"version\""),
       true},
      {"empty lists", track_with("\"lines\":[],\"linesArray\":[ \n ]"), true},
      {"an empty list beside a long one",
       R"({"lines":[ ],"linesArray":[)" + compact_lines(3000) + R"(],"version":"6.2"})", true},
      {"a member past a read before the lines",
       R"({"label":")" + std::string(std::size_t{3} << 19, 'x') + R"(","lines":[)" +
           object_lines(3000) + R"(],"version":"6.2"})",
       true, true},
      {"a member of many MiB, left to the full reader",
       R"({"label":")" + std::string(std::size_t{17} << 20, 'x') + R"(","lines":[)" +
           object_lines(3000) + R"(],"version":"6.2"})",
       false, true},
      {"spaces past a read between two lines",
       changed("},{", "}" + std::string(std::size_t{3} << 18, ' ') + "," +
                          std::string(std::size_t{3} << 18, '\n') + "{"),
       true, true},
      {"a seam inside a line's unknown member",
       changed(R"("width":0.25})", R"("width":0.25,"zz":[{"a":1},{"b":2}]})"), false},
      {"a seam inside a compact line", changed(",3,true,null,0,9]", ",3,true,[[1]],[2],9]"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The full read does not depend on piece or read size, so it is done once for each text and
    // serves all the combinations below.
    const auto full = detail::read_full(as_bytes(c.text), {}, nullptr);
    for (const std::size_t piece : {500, 1 << 20}) {
      for (const std::size_t read_size : c.big ? std::vector<std::size_t>{64 << 10, 1 << 20}
                                               : std::vector<std::size_t>{1, 7, 1 << 20}) {
        SCOPED_TRACE(testing::Message() << "piece " << piece << ", read " << read_size);
        // The result has two levels: the outer one is empty when the quick read leaves the text
        // alone, and the inner one is the track or the error.
        const auto quick = detail::read_quick(as_bytes(c.text), {}, nullptr, piece, read_size);
        ASSERT_EQ(quick.has_value(), c.quick);
        if (!quick) continue;
        ASSERT_EQ(quick->has_value(), full.has_value());
        if (full) {
          EXPECT_TRUE(zandolo::format_core::same_track(**quick, *full));
        } else {
          EXPECT_EQ(debug_form(quick->error()), debug_form(full.error()));
        }
      }
    }
  }
  // Guards the comparisons above against passing on empty tracks. Two lines in three are solid, so
  // 3000 object lines and 3000 compact ones give 2000 each.
  EXPECT_EQ(detail::read_full(as_bytes(track), {}, nullptr)->solid_lines.size(), 4000u);
}

namespace {

/// A text's bytes a few thousand at a time, until `until` of them were given: then it fails,
/// or, given a `stop`, asks it to stop and goes on.
class SourceThatQuits final : public reader::ByteSource {
 public:
  SourceThatQuits(std::string_view text, std::size_t until, std::stop_source* stop = nullptr)
      : text_(text), until_(until), stop_(stop) {}
  // Returns how many bytes were given, 0 once the text is used up, and nothing when the source
  // fails.
  std::optional<std::size_t> read(std::span<std::byte> into) override {
    if (given_ >= until_) {
      if (!stop_) return std::nullopt;
      // Runs again on each later call, which is harmless: a stop source takes no notice of a
      // second request.
      stop_->request_stop();
    }
    std::size_t n = std::min({into.size(), text_.size() - given_, std::size_t{4093}});
    // Cuts the step so that the source quits at exactly the chosen byte. The condition matters
    // when a stop was given and reading goes on: at the limit the difference would be 0 and look
    // like the end of the text, and past it the unsigned subtraction would wrap.
    if (given_ < until_) n = std::min(n, until_ - given_);
    std::memcpy(into.data(), text_.data() + given_, n);
    given_ += n;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t until_;
  std::stop_source* stop_;
  std::size_t given_ = 0;
};

/// Both lists, long enough for a read as the bytes come.
std::string streamed_track() { return long_track(7000); }

}  // namespace

// A source that fails anywhere, even where its end should be, leaves the read to the whole
// file: a track from bytes that stopped short is never given.
TEST(JsonStreamedRead, ASourceThatFailsLeavesTheRead) {
  const std::string text = streamed_track();
  // Guards the tests' input: a text below this size would not put the streamed read to the test.
  ASSERT_GE(text.size(), detail::quick_read_least);
  SourceThatQuits whole(text, std::numeric_limits<std::size_t>::max());
  const auto track = reader::read_streamed(whole, text.size());
  // Checks both levels, first that the streamed read gave an answer and then that the answer is a
  // track, before the next line looks into it.
  ASSERT_TRUE(track && *track);
  EXPECT_TRUE(
      zandolo::format_core::same_track(**track, *detail::read_full(as_bytes(text), {}, {})));
  // The last position is the end of the text: the source has given every byte and fails on the
  // call after them. The reader must therefore ask once more and see a proper end before it may
  // trust the bytes it has.
  for (const std::size_t fails_at :
       {std::size_t{0}, std::size_t{100}, text.size() / 2, text.size() - 1, text.size()}) {
    SCOPED_TRACE(fails_at);
    SourceThatQuits source(text, fails_at);
    EXPECT_FALSE(reader::read_streamed(source, text.size()).has_value());
  }
}

// A stop asked for before the read or while the bytes still come ends it as Cancelled.
TEST(JsonStreamedRead, AStoppedReadIsCancelled) {
  const std::string text = streamed_track();
  for (const std::size_t stops_at :
       {std::size_t{0}, std::size_t{100}, text.size() / 2, text.size() - 1}) {
    SCOPED_TRACE(stops_at);
    std::stop_source stop;
    SourceThatQuits source(text, stops_at, &stop);
    const auto track = reader::read_streamed(source, text.size(), stop.get_token());
    // Unlike a failing source, a stop is an answer: the outer level has a value and the error is
    // inside it, so a caller has no cause to read the whole file again.
    ASSERT_TRUE(track.has_value());
    ASSERT_FALSE(track->has_value());
    EXPECT_EQ(debug_form(track->error()), "Other(Cancelled)");
  }
}
