/*
 * Exercises the studio's document state directly, with no messages or tasks around it: what a new
 * state holds, what a reset brings back and how a load ends for good and bad names. Whole states
 * are compared with a freshly created one, so a single field left behind by a reset or a failed
 * load shows up. Loads take a name and bytes already in memory, so no file on disk is needed.
 */
#include <gtest/gtest.h>

#include "zandolo/studio/api.hpp"

using namespace zandolo::studio;
using namespace zandolo::format_core;

namespace {

std::span<const std::byte> no_bytes() { return {}; }

}  // namespace

TEST(ZandoloApplicationState, StartsWithTheEmptyTrackAndAV6_2Engine) {
  const auto state = ZandoloApplicationState::create();
  EXPECT_EQ(state.track, TrackBuilder{}.build());
  EXPECT_EQ(state.physics_engine.grid.version, GridVersion::V6_2);
}

// The inequality in the middle shows that the changes are visible to the comparison; without it a
// reset that does nothing could still pass. The second reset starts from an already new state and
// must leave it equal.
TEST(ZandoloApplicationState, NewTrackAfterChangesEqualsANewState) {
  auto state = ZandoloApplicationState::create();
  TrackBuilder builder;
  builder.solid_lines.resize(3);
  builder.grid_version = GridVersion::V6_0;
  state.replace_track(std::move(builder).build());
  state.physics_engine.registry.counter = 5;
  state.physics_engine.side_table[1] = 2;
  ASSERT_NE(state, ZandoloApplicationState::create());
  state.new_track();
  EXPECT_EQ(state, ZandoloApplicationState::create());
  state.new_track();
  EXPECT_EQ(state, ZandoloApplicationState::create());
}

// No bytes are given in any case, so the errors must come from the names alone. A leading dot does
// not start an extension, while a trailing dot gives an empty one. Matching is case-sensitive, so
// TRK is refused.
TEST(LoadTrackError, ExtensionFailuresAndTheirDebugForms) {
  struct Case {
    std::string path;
    std::string_view want;
  };
  const Case cases[] = {
      {"demo", "EmptyExtension"},
      {".trk", "EmptyExtension"},
      {"demo.", R"(UnsupportedExtension(""))"},
      {"drawing.png", R"(UnsupportedExtension("png"))"},
      {"demo.TRK", R"(UnsupportedExtension("TRK"))"},
      {"demo.a\"b", R"(UnsupportedExtension("a\"b"))"},
      {"demo.\xff", "InvalidUtf8Extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto state = ZandoloApplicationState::create();
    const auto result = state.load_track(c.path, no_bytes());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(debug_form(result.error()), c.want);
    EXPECT_EQ(state, ZandoloApplicationState::create());
  }
  EXPECT_EQ(load_failure_line(LoadTrackError{LoadTrackError::UnsupportedExtension{"png"}}),
            R"(Parse error occurred on load: UnsupportedExtension("png"))");
  EXPECT_EQ(load_failure_line(IoErrorKind::NotFound),
            "IO error occurred on load: entity not found");
}

namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

}  // namespace

TEST(LoadTrack, SuccessReplacesTheTrackAndFailureKeepsIt) {
  auto state = ZandoloApplicationState::create();
  ASSERT_TRUE(state.load_track("one.json", bytes_of(R"({"version":"6.0","label":"one",
      "lines":[{"id":1,"type":0,"x1":0,"y1":0,"x2":1,"y2":1}]})")));
  EXPECT_EQ(state.track.title, "one");
  EXPECT_EQ(state.track.grid_version, GridVersion::V6_0);
  EXPECT_EQ(state.physics_engine.grid.version, GridVersion::V6_2);  // the engine stays

  ASSERT_TRUE(state.load_track("two.json", bytes_of(R"({"version":"6.1","riders":[]})")));
  EXPECT_EQ(state.track.title, std::nullopt);  // nothing of the first track remains
  EXPECT_TRUE(state.track.solid_lines.empty());

  // The first name is accepted but its three bytes are no track; the second fails by its name.
  EXPECT_FALSE(state.load_track("three.trk", bytes_of("TRK")));
  EXPECT_FALSE(state.load_track("three.png", bytes_of("")));
  EXPECT_EQ(state.track.grid_version, GridVersion::V6_1);
  EXPECT_TRUE(state.track.riders.empty());
}
