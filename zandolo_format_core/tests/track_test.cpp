/*
 * Tests the track model from builder to finished Track, then the text forms used for quoting and
 * for UTF-8 errors. The builder tests fill lists and fields, give up the builder to build(), and
 * check the Track that comes out; sample_track() is the filled example the round trip is compared
 * with. The last two tests run tables of inputs through quoted_text and find_utf8_error.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "zandolo/format_core/debug_text.hpp"
#include "zandolo/format_core/track.hpp"

using namespace zandolo::format_core;

namespace {

Track sample_track() {
  TrackBuilder builder;
  builder.solid_lines = {SolidLine{.x1 = 1, .multiplier = 0.0},
                         SolidLine{.x1 = 2, .multiplier = 1.0}};
  builder.scenery_lines = {SceneryLine{.width = 2.5, .x2 = 3}, SceneryLine{.x1 = -4}};
  builder.layers.push_back(LayerBuilder(3).set_name("Ground").build());
  builder.layer_folders.push_back(LayerFolderBuilder(9).set_name("Folder").build());
  builder.riders.push_back(Rider{Vec2{1, 2}, Vec2{0.4, 0}, RemountMode::Enabled});
  builder.set_title("t").set_artist("a").set_description("d").set_audio_filename("song");
  builder.audio_offset = -1.5;
  builder.duration = 40;
  builder.grid_version = GridVersion::V6_0;
  return std::move(builder).build();
}

}  // namespace

TEST(Track, DefaultBuilderBuildsTheEmptyTrack) {
  const Track track = TrackBuilder{}.build();
  EXPECT_TRUE(track.solid_lines.empty());
  EXPECT_TRUE(track.scenery_lines.empty());
  EXPECT_TRUE(track.layers.empty());
  EXPECT_TRUE(track.layer_folders.empty());
  EXPECT_TRUE(track.riders.empty());
  EXPECT_FALSE(track.title || track.artist || track.description || track.audio_filename);
  EXPECT_FALSE(track.audio_offset || track.duration);
  EXPECT_EQ(track.grid_version, GridVersion::V6_2);
  // Pins the stored number as well as the name, so renumbering the enumerators shows up here.
  EXPECT_EQ(static_cast<int>(GridVersion::V6_2), 2);
  EXPECT_EQ(sizeof(GridVersion), 1u);
  EXPECT_EQ(sizeof(RemountMode), 1u);
}

TEST(Track, IsMovedNeverCopied) {
  // Checked at compile time, so making either type copyable, or letting the Track move throw,
  // stops the build rather than failing a test run.
  static_assert(!std::is_copy_constructible_v<Track>);
  static_assert(!std::is_copy_constructible_v<TrackBuilder>);
  static_assert(std::is_nothrow_move_constructible_v<Track>);
}

TEST(TrackBuilder, SettersChainAndTheLastTextWins) {
  TrackBuilder builder;
  builder.set_title("first").set_artist("").set_title("second");
  const Track track = std::move(builder).build();
  EXPECT_EQ(track.title, "second");
  EXPECT_EQ(track.artist, "");  // an empty text is present
  EXPECT_FALSE(track.description);
}

TEST(TrackBuilder, BuildMovesTheListsWithoutCopying) {
  TrackBuilder builder;
  builder.solid_lines.resize(1000);
  // An equal address after build() means the buffer changed hands; a copy would need storage of
  // its own while the first buffer is still alive.
  const SolidLine* storage = builder.solid_lines.data();
  const Track track = std::move(builder).build();
  EXPECT_EQ(track.solid_lines.data(), storage);
}

TEST(TrackBuilder, ConvertAndBuildAgainGivesAnEqualTrack) {
  Track track = sample_track();
  // Noted before the move, since track gives up its buffer on the way into the builder; the same
  // address in again shows that neither conversion copied the list.
  const SolidLine* storage = track.solid_lines.data();
  const Track again = TrackBuilder(std::move(track)).build();
  // Compared with a freshly built sample because track has been moved from.
  EXPECT_EQ(again, sample_track());
  EXPECT_EQ(again.solid_lines.data(), storage);
  EXPECT_EQ(again.solid_lines[1].x1, 2);  // order kept
}

TEST(LayerBuilder, StartsFromTheIdAlone) {
  const Layer layer = LayerBuilder(7).build();
  EXPECT_EQ(layer, (Layer{.id = 7}));
  const LayerFolder folder = LayerFolderBuilder(8).set_name("a").set_name("b").build();
  EXPECT_EQ(folder.name, "b");
  EXPECT_FALSE(folder.visible);
}

TEST(DebugText, QuotesAndEscapes) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"png", R"("png")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnew", R"("tab\there\nnew")"},
      {std::string_view("\x01\x1f\x7f", 3), R"("\u{1}\u{1f}\u{7f}")"},
      {"é", "\"é\""},
      {"a\u0085b\u009f", R"("a\u{85}b\u{9f}")"},  // the second block of control characters
      {"\u00a0\u0100", "\"\u00a0\u0100\""},       // printable neighbours stay as they are
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_text(c.text), c.want);
}

TEST(Utf8, FindsTheFirstBadSequence) {
  struct Case {
    std::string_view bytes;
    std::optional<Utf8Error> want;
  };
  // Utf8Error holds the count of valid bytes before the fault and the length of the bad sequence,
  // absent when the input ends inside one. In "ab\xE2\x82z" two bytes are valid and z cannot
  // continue the two-byte start, giving {2, 2}; "ab\xC3" just stops, giving {2, nullopt}.
  const Case cases[] = {
      {"plain ascii text that is long enough", std::nullopt},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
      {"abcde\xFFz", Utf8Error{5, 1}},
      {"ab\xC3", Utf8Error{2, std::nullopt}},  // cut off
      {"ab\xE2\x82z", Utf8Error{2, 2}},
      {"\xC0\xAF", Utf8Error{0, 1}},                // overlong
      {"\xED\xA0\x80", Utf8Error{0, 1}},            // surrogate
      {"\xF4\x90\x80\x80", Utf8Error{0, 1}},        // above U+10FFFF
      {"12345678901234567\x80", Utf8Error{17, 1}},  // after the fast path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(find_utf8_error(c.bytes), c.want);
  }
  EXPECT_EQ(debug_form(Utf8Error{5, 1}), "Utf8Error { valid_up_to: 5, error_len: Some(1) }");
}
