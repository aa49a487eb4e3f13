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

TEST(PathExtension, FollowsTheLastComponent) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"demo.trk", "trk"},
      {"/home/a/demo.TRK", "TRK"},
      {"demo.trk.json", "json"},
      {"dir.d/demo", std::nullopt},
      {".trk", std::nullopt},
      {"dir/.trk", std::nullopt},
      {"..trk", "trk"},
      {"demo.", ""},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"a/..", std::nullopt},
      {"..", std::nullopt},
      {"a/b.trk/", std::nullopt},
      {"a/b.trk/.", std::nullopt},
      {"./c.json", "json"},
      {".", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_extension(c.path), c.want);
  }
}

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
  EXPECT_EQ(load_failure_line(IoErrorKind::NotFound), "IO error occurred on load: entity not found");
}

TEST(ReadWholeFile, ReportsTheKindOfFailure) {
  EXPECT_EQ(read_whole_file("/nonexistent/zandolo/track.trk").error(), IoErrorKind::NotFound);
  EXPECT_EQ(read_whole_file("/").error(), IoErrorKind::IsADirectory);
  EXPECT_EQ(description(IoErrorKind::PermissionDenied), "permission denied");
}
