#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "scratch.hpp"
#include "zandolo/format_core/same_track.hpp"
#include "zandolo/format_json/detail/read_paths.hpp"
#include "zandolo/format_json/reader.hpp"
#include "zandolo/track_io/load.hpp"
#include "zandolo/track_io/write_file.hpp"

using namespace zandolo::track_io;
using namespace zandolo::track_io::test_files;

TEST(PathExtension, FollowsTheLastComponent) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"demo.trk", "trk"},        {"/home/a/demo.TRK", "TRK"},
      {"demo.trk.json", "json"},  {"dir.d/demo", std::nullopt},
      {".trk", std::nullopt},     {"dir/.trk", std::nullopt},
      {"..trk", "trk"},           {"demo.", ""},
      {"", std::nullopt},         {"/", std::nullopt},
      {"a/..", std::nullopt},     {"..", std::nullopt},
      {"a/b.trk/", std::nullopt}, {"a/b.trk/.", std::nullopt},
      {"./c.json", "json"},       {".", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_extension(c.path), c.want);
  }
}

TEST(ReadWholeFile, ReportsTheKindOfFailure) {
  EXPECT_EQ(read_whole_file("/nonexistent/zandolo/track.trk").error(), IoErrorKind::NotFound);
  EXPECT_EQ(read_whole_file("/").error(), IoErrorKind::IsADirectory);
  EXPECT_EQ(description(IoErrorKind::PermissionDenied), "permission denied");
}

// A read from a pipe that is still being written stops at the first chunk after the stop:
// the writer asks for it between two writes, so whichever way the reads fall, the second
// write's bytes are followed by a look at the stop before any end of file.
TEST(ReadWholeFile, StopsBetweenChunksOnceAsked) {
  ScratchFolder folder;
  const auto pipe = folder.path / "slow.trk";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);  // the reader may be gone before the last write
  std::stop_source stop;
  std::jthread writer([&] {
    std::ofstream out(pipe, std::ios::binary);
    out << "TRK" << std::flush;
    stop.request_stop();
    out << 'x' << std::flush;
  });
  EXPECT_EQ(read_whole_file(pipe.string(), stop.get_token()).error(), IoErrorKind::Interrupted);
}

TEST(LoadTrack, TheExtensionAloneChoosesTheReader) {
  struct Case {
    std::string path;
    std::string_view bytes, want;
  };
  const Case cases[] = {
      {"a.trk", std::string_view("\x00\x01\xAB\xFF", 4),
       R"(TrkParsing(InvalidMagicNumber("[00, 01, AB, FF]")))"},
      {"a.trk", R"({"version":"6.2"})", R"(TrkParsing(InvalidMagicNumber("[7B, 22, 76, 65]")))"},
      {"a.json", R"({"version":"7.0"})", R"(JsonParsing(UnsupportedGridVersion("7.0")))"},
      {"a.trk.json", R"({"version":"6.0 "})", R"(JsonParsing(UnsupportedGridVersion("6.0 ")))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto track = read_track(c.path, bytes_of(c.bytes));
    ASSERT_FALSE(track.has_value());
    EXPECT_EQ(debug_form(track.error()), c.want);
  }
}

TEST(LoadTrackFile, GivesTheTrackOrTheLineToPrint) {
  ScratchFolder folder;
  const auto good = folder.path / "good.json";
  std::ofstream(good) << R"({"version":"6.1","label":"hill"})";
  const auto loaded = load_track_file(good.string());
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->track.title, "hill");
  EXPECT_GE(loaded->seconds, 0.0);

  struct Case {
    std::string path;
    std::string_view want;
  };
  std::ofstream(folder.path / "bad.trk") << "TRK";
  const Case cases[] = {
      {(folder.path / "missing.trk").string(), "IO error occurred on load: entity not found"},
      {folder.path.string(), "IO error occurred on load: is a directory"},
      {(folder.path / "bad.trk").string(),
       R"(Parse error occurred on load: TrkParsing(Other(EndOfData("failed to fill whole buffer"))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto failed = load_track_file(c.path);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(load_failure_line(failed.error()), c.want);
  }
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(load_track_file(good.string(), stop.get_token()).error(),
            LoadFailure{IoErrorKind::Interrupted});
}

namespace {

/// A JSON track long enough to be read as its bytes come: compact lines, a few to a text line,
/// and the version last, so a fault near the end is far down the file.
std::string big_json_track() {
  std::string text = R"({"label":"big","linesArray":[)";
  text += '\n';
  for (int i = 0; i < 30000; ++i) {
    if (i > 0) text.append(i % 4 ? "," : ",\n");
    const std::string n = std::to_string(i);
    text.append("[").append(std::to_string(i % 3)).append(",").append(n).append(",").append(n);
    text.append(".5,-2,").append(n).append(i % 3 == 2 ? ",3]" : ",3,0,false]");
  }
  text.append("\n],").append(R"("version":"6.2"})").append("\n");
  return text;
}

}  // namespace

TEST(LoadTrackFile, ABigJsonFileLoadsAsItsBytesRead) {
  namespace reader = zandolo::format_json::reader;
  const std::string text = big_json_track();
  ASSERT_GE(text.size(), reader::detail::quick_read_least);
  // The quick read takes it, so the load reads it as its bytes come.
  ASSERT_TRUE(reader::detail::read_quick(bytes_of(text), {}, nullptr).has_value());
  ScratchFolder folder;
  const auto path = folder.path / "big.json";
  std::ofstream(path, std::ios::binary) << text;
  zandolo::format_core::Progress progress;
  const auto loaded = load_track_file(path.string(), {}, &progress);
  ASSERT_TRUE(loaded.has_value());
  const auto read = reader::read(bytes_of(text));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(zandolo::format_core::same_track(loaded->track, *read));
  EXPECT_EQ(loaded->track.solid_lines.size() + loaded->track.scenery_lines.size(), 30000u);
  EXPECT_EQ(progress.total, text.size());
  EXPECT_EQ(progress.done, text.size());
  // Stopped, it fails as a stopped read of the whole file does.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(load_track_file(path.string(), stop.get_token()).error(),
            LoadFailure{IoErrorKind::Interrupted});
}

// Whether the quick read finds the fault itself or leaves the file to the full reader, the load
// fails as a read of the whole file does, at the same line and column.
TEST(LoadTrackFile, AFaultNearABigJsonFilesEndIsTheFullReadersError) {
  const std::string track = big_json_track();
  const auto changed = [&](std::string_view from, std::string_view to) {
    std::string text = track;
    text.replace(text.rfind(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t line;  ///< where the fault is, or 0 for a fault of no place
  };
  const auto last_line = static_cast<std::size_t>(std::count(track.begin(), track.end(), '\n'));
  const Case cases[] = {
      {"a word misspelt in the last lines", changed("false", "flase"), last_line - 1},
      {"a comma before the track ends", changed("\"}", "\",}"), last_line},
      {"bytes after the track", track + "x", last_line + 1},
      {"a version it does not know", changed("6.2", "7.0"), 0},
  };
  ScratchFolder folder;
  const auto path = folder.path / "faulty.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const auto whole = read_track("faulty.json", bytes_of(c.text));
    ASSERT_FALSE(whole.has_value());
    const auto loaded = load_track_file(path.string());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), LoadFailure{whole.error()});
    const auto* json = std::get_if<LoadTrackError::JsonParsing>(&whole.error().value);
    ASSERT_NE(json, nullptr);
    using zandolo::format_json::JsonOtherError;
    using zandolo::format_json::JsonReadError;
    const bool parse = json->error.kind == JsonReadError::Kind::Other &&
                       json->error.other.kind == JsonOtherError::Kind::Parse;
    EXPECT_EQ(parse ? json->error.other.parse.line : 0, c.line);
  }
}

TEST(WriteFileAtomically, ReplacesWholeOrLeavesTheTargetAsItWas) {
  ScratchFolder folder;
  const auto target = folder.path / "out.json";
  ASSERT_TRUE(write_file_atomically(target.string(), bytes_of("first")));
  EXPECT_EQ(contents(target), "first");
  EXPECT_EQ(write_file_atomically(target.string(), bytes_of("second"), false).error(),
            IoErrorKind::AlreadyExists);
  ASSERT_TRUE(write_file_atomically(target.string(), bytes_of("second")));
  EXPECT_EQ(contents(target), "second");
  EXPECT_EQ(folder.entries(), 1u);  // no temporary file left beside it

  EXPECT_EQ(
      write_file_atomically((folder.path / "no/such/folder.png").string(), bytes_of("x")).error(),
      IoErrorKind::NotFound);
  if (::geteuid() != 0) {  // root writes into read-only folders all the same
    ::chmod(folder.path.c_str(), 0500);
    EXPECT_EQ(write_file_atomically(target.string(), bytes_of("third")).error(),
              IoErrorKind::PermissionDenied);
    ::chmod(folder.path.c_str(), 0700);
    EXPECT_EQ(contents(target), "second");
  }
}

TEST(ReadTrack, AStoppedReadIsCancelledInEitherFormat) {
  std::stop_source stop;
  stop.request_stop();
  const auto json = read_track("a.json", bytes_of(R"({"version":"6.2"})"), stop.get_token());
  ASSERT_FALSE(json.has_value());
  EXPECT_EQ(debug_form(json.error()), "JsonParsing(Other(Cancelled))");
  const std::string empty_trk = std::string("TRK\xf2\x01\x00\x00", 7) + std::string(20, '\0');
  const auto trk = read_track("a.trk", bytes_of(empty_trk), stop.get_token());
  ASSERT_FALSE(trk.has_value());
  EXPECT_EQ(debug_form(trk.error()), "TrkParsing(Other(Cancelled))");
}
