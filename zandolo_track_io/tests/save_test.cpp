/*
 * Checks saving from the outside: each test writes into its own scratch folder, then looks at the
 * returned result and at what is on the disk. One test calls the atomic write directly; the others
 * build a track with TrackBuilder and pass it to save_track_file in both formats. What a save
 * returns, its losses or its failure, is held against save_losses for the same track and format,
 * and a load checks that the lines survive.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/save.hpp"
#include "zandolo/track_io/write_file.hpp"

using namespace zandolo::track_io;
using namespace zandolo::track_io::test_files;
using zandolo::format_core::SolidLine;
using zandolo::format_core::TrackBuilder;

// Writing through a link replaces the file it names and keeps the link.
TEST(WriteFileAtomically, KeepsALinkAndReplacesItsFile) {
  ScratchFolder folder;
  const auto file = folder.path / "real.json";
  const auto link = folder.path / "link.json";
  ASSERT_TRUE(write_file_atomically(file.string(), bytes_of("first")));
  std::filesystem::create_symlink(file, link);
  ASSERT_TRUE(write_file_atomically(link.string(), bytes_of("second")));
  // is_symlink looks at the link itself without following it, so a write that had put a plain file
  // in its place would fail here.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(file), "second");
  // The false turns replacing off. The link's target exists, so the write is refused, and the file
  // must still hold the second text.
  EXPECT_EQ(write_file_atomically(link.string(), bytes_of("third"), false).error(),
            IoErrorKind::AlreadyExists);
  EXPECT_EQ(contents(file), "second");
}

TEST(SaveTrackFile, WritesByFormatAndReadsBack) {
  EXPECT_EQ(format_for_path("a/b.trk"), TrackFormat::Trk);
  EXPECT_EQ(format_for_path("b.json"), TrackFormat::Json);
  EXPECT_EQ(format_for_path("b.TRK"), std::nullopt);  // as loading reads extensions
  EXPECT_EQ(format_for_path("b.png"), std::nullopt);

  ScratchFolder folder;
  TrackBuilder builder;
  builder.set_title("Hill");
  builder.solid_lines = {SolidLine{.x1 = -0.0, .multiplier = 2}};
  // build() is called on the moved builder, so the builder is not used again; both passes of the
  // loop save this one track.
  const auto track = std::move(builder).build();
  for (const auto format : {TrackFormat::Trk, TrackFormat::Json}) {
    const std::string path =
        (folder.path / (format == TrackFormat::Trk ? "a.trk" : "a.json")).string();
    const auto saved = save_track_file(path, track, format);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(save_losses(track, format), saved);
    const auto loaded = load_track_file(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->track.solid_lines, track.solid_lines);
    EXPECT_EQ(saved->empty(), format == TrackFormat::Json);  // .trk has no title
    // The options are left at their defaults here, and the file from the first save is in the way.
    // The same call with replace set goes through below, so only the existing file stopped this
    // one.
    const auto again = save_track_file(path, track, format);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(save_failure_text(again.error()), "entity already exists");
    EXPECT_TRUE(save_track_file(path, track, format, {.replace = true}).has_value());
  }
}

// A save whose stop was requested writes nothing and leaves the old file as it was; one that
// goes through counts its bytes against an estimate of the file's size.
TEST(SaveTrackFile, AStoppedSaveLeavesTheOldFile) {
  ScratchFolder folder;
  TrackBuilder builder;
  for (int i = 0; i < 100000; ++i) builder.solid_lines.push_back(SolidLine{.x1 = i * 0.5});
  const auto track = std::move(builder).build();
  for (const auto format : {TrackFormat::Trk, TrackFormat::Json}) {
    const std::string path =
        (folder.path / (format == TrackFormat::Trk ? "a.trk" : "a.json")).string();
    {
      // The inner scope closes the stream, so the old bytes are in the file before the save
      // starts.
      std::ofstream old(path);
      old << "old";
    }
    std::stop_source stop;
    // The stop is requested before the save is called, so the outcome does not hang on timing.
    stop.request_stop();
    const auto stopped = save_track_file(path, track, format, {.replace = true}, stop.get_token());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), SaveFailure(IoErrorKind::Interrupted));
    EXPECT_EQ(contents(path), "old");
    // The folder outlives both passes: the .trk pass sees only a.trk, the JSON pass sees that file
    // and a.json. A leftover from the stopped save would raise the count, and changing the order
    // of the formats would change the expected numbers.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path),
                            std::filesystem::directory_iterator()),
              format == TrackFormat::Trk ? 1 : 2);

    zandolo::format_core::Progress progress;
    ASSERT_TRUE(save_track_file(path, track, format, {.replace = true}, {}, &progress));
    const auto size = std::filesystem::file_size(path);
    // The estimate may miss by less than a factor of two either way: for a file of 1000 bytes the
    // total must lie above 500 and below 2000.
    EXPECT_GT(progress.total, size / 2);
    EXPECT_LT(progress.total, size * 2);
  }
}

// The losses asked for before a save are the save's own, and so is the failure of a value the
// format has no form for: a NaN JSON cannot hold, a song name no .trk file could.
TEST(SaveLosses, AreWhatTheSaveGives) {
  ScratchFolder folder;
  // Takes a plain function pointer, so the lambdas passed in must not capture anything.
  const auto track_with = [](void (*change)(TrackBuilder&)) {
    TrackBuilder builder;
    change(builder);
    return std::move(builder).build();
  };
  struct Case {
    std::string_view name;
    TrackFormat format;
    zandolo::format_core::Track track;
    bool fails;
  };
  // Each value is tried in both formats and fails in exactly one, which ties the failure to the
  // format and not to the value alone.
  const Case cases[] = {
      {"nan in JSON", TrackFormat::Json,
       track_with([](TrackBuilder& b) { b.solid_lines = {SolidLine{.y1 = std::nan("")}}; }), true},
      {"nan in .trk", TrackFormat::Trk,
       track_with([](TrackBuilder& b) { b.solid_lines = {SolidLine{.y1 = std::nan("")}}; }), false},
      {"song name with a line break", TrackFormat::Trk,
       track_with([](TrackBuilder& b) { b.set_audio_filename("a\r\nb"); }), true},
      {"song name in JSON", TrackFormat::Json,
       track_with([](TrackBuilder& b) { b.set_audio_filename("a\r\nb"); }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name has no extension, so the format comes from the argument alone. All cases share this
    // path, hence the replace option.
    const std::string path = (folder.path / "a").string();
    const auto saved = save_track_file(path, c.track, c.format, {.replace = true});
    EXPECT_EQ(saved.has_value(), !c.fails);
    // Compares whole results, so a failing case must give the same failure from both calls. The
    // tracks themselves are not compared, as a NaN is unequal even to itself.
    EXPECT_EQ(save_losses(c.track, c.format), saved);
  }
}
