#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "zandolo/track_io/file_io.hpp"

using namespace zandolo::track_io;

namespace {

// A scratch folder of the test's own, removed with everything in it.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "zandolo-read-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

std::string text_of(const SharedBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes->bytes().data()), bytes->size()};
}

// The byte at offset i of the file the appender writes: a snapshot of any length can be checked.
char pattern(std::size_t i) { return static_cast<char>('a' + i % 23); }

}  // namespace

TEST(ReadLimit, IsTiedToTheMachineAndNeverAbove4GiB) {
  EXPECT_LE(read_limit(), std::size_t{4} << 30);
  EXPECT_GE(read_limit(), std::size_t{1} << 20);
}

TEST(ReadWholeFile, RefusesMoreThanTheLimit) {
  ScratchFolder folder;
  const auto path = (folder.path / "hill.trk").string();
  std::ofstream(path) << std::string(100, 'x');
  EXPECT_EQ(read_whole_file(path, {}, 99).error(), IoErrorKind::FileTooLarge);
  const auto whole = read_whole_file(path, {}, 100);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(text_of(*whole), std::string(100, 'x'));

  std::ofstream(folder.path / "empty.trk");
  const auto empty = read_whole_file((folder.path / "empty.trk").string(), {}, 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ((*empty)->size(), 0u);
}

// A file over the limit is refused when it is opened; one that grows past it while it is read,
// as soon as a read gets there. Anything but a regular file is left to read_whole_file.
TEST(FileReader, RefusesAFileOverItsLimit) {
  ScratchFolder folder;
  const auto path = (folder.path / "hill.json").string();
  std::ofstream(path) << std::string(100, 'x');
  EXPECT_EQ(FileReader::open(path, 99).error(), IoErrorKind::FileTooLarge);
  auto file = FileReader::open(path, 100);
  ASSERT_TRUE(file && *file);
  EXPECT_EQ((*file)->size(), 100u);
  std::byte into[256];
  EXPECT_EQ((*file)->read(into), 100u);
  EXPECT_EQ((*file)->read(into), 0u);
  std::ofstream(path, std::ios::app) << 'y';
  EXPECT_EQ((*file)->read(into).error(), IoErrorKind::FileTooLarge);

  EXPECT_EQ(FileReader::open((folder.path / "missing.json").string()).error(),
            IoErrorKind::NotFound);
  const auto folder_itself = FileReader::open(folder.path.string());
  ASSERT_TRUE(folder_itself.has_value());
  EXPECT_FALSE(folder_itself->has_value());
}

// Any open of a pipe lets in a writer that waits for a reader, and the bytes it writes are gone
// when that reader closes again: a pipe is left unopened, for read_whole_file to read.
TEST(FileReader, LeavesAPipeUnopened) {
  ScratchFolder folder;
  const auto fifo = (folder.path / "x.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  ASSERT_GE(::inotify_add_watch(opens, fifo.c_str(), IN_OPEN), 0);
  const auto file = FileReader::open(fifo);
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->has_value());
  char event[sizeof(inotify_event) + 256];
  EXPECT_EQ(::read(opens, event, sizeof event), -1);  // nothing opened it
  ::close(opens);
}

TEST(ReadWholeFile, StopsAFileThatNeverEndsAtTheLimit) {
  ScratchFolder folder;
  const auto endless = folder.path / "endless.trk";
  std::filesystem::create_symlink("/dev/zero", endless);
  EXPECT_EQ(read_whole_file(endless.string(), {}, 3 << 20).error(), IoErrorKind::FileTooLarge);
}

TEST(ReadWholeFile, APipeNobodyWritesToWaitsUntilStopped) {
  ScratchFolder folder;
  const auto fifo = (folder.path / "x.trk").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::stop_source stop;
  std::jthread quit([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.request_stop();
  });
  EXPECT_EQ(read_whole_file(fifo, stop.get_token()).error(), IoErrorKind::Interrupted);
}

TEST(ReadWholeFile, APipeWhoseWriterLeftWithoutWritingIsEmpty) {
  ScratchFolder folder;
  const auto fifo = (folder.path / "x.trk").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::jthread writer([&fifo] { ::close(::open(fifo.c_str(), O_WRONLY)); });
  const auto bytes = read_whole_file(fifo);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ((*bytes)->size(), 0u);
}

TEST(ReadWholeFile, WaitsForAPipeThatIsWrittenTo) {
  ScratchFolder folder;
  const auto fifo = (folder.path / "x.trk").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A second reader that never reads lets the writer open before the read starts.
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::jthread feed([writer] {
    EXPECT_EQ(::write(writer, "TRK", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the reader finds it empty
    EXPECT_EQ(::write(writer, "\xF2", 1), 1);
    ::close(writer);
  });
  const auto bytes = read_whole_file(fifo);
  ::close(keeper);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(text_of(*bytes), "TRK\xF2");
}

TEST(ReadWholeFile, AStopEndsAReadThatWaitsOnAPipe) {
  ScratchFolder folder;
  const auto fifo = (folder.path / "x.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY);  // opened, and never written to
  std::stop_source stop;
  std::jthread quit([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.request_stop();
  });
  EXPECT_EQ(read_whole_file(fifo, stop.get_token()).error(), IoErrorKind::Interrupted);
  ::close(writer);
  ::close(keeper);
}

TEST(ReadWholeFile, AFileAppendedToWhileReadIsAnErrorOrASnapshot) {
  ScratchFolder folder;
  const auto path = folder.path / "growing.json";
  std::ofstream(path) << pattern(0);
  std::jthread appender([&path](std::stop_token stop) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    std::string block(4096, '\0');
    for (std::size_t at = 1; at < (std::size_t{8} << 20) && !stop.stop_requested();
         at += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = pattern(at + i);
      out.write(block.data(), std::streamsize(block.size()));
      out.flush();
    }
  });
  for (int read = 0; read < 20; ++read) {
    const auto bytes = read_whole_file(path.string(), {}, std::size_t{2} << 20);
    if (!bytes) {
      EXPECT_EQ(bytes.error(), IoErrorKind::FileTooLarge);
      continue;
    }
    // Whatever was there when reading caught up: a prefix of what the appender wrote.
    const std::string text = text_of(*bytes);
    ASSERT_LE(text.size(), std::size_t{2} << 20);
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(text[i], pattern(i)) << "at " << i;
  }
}
