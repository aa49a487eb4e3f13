// How a written file lands: its mode, what it refuses to open, long names, and what a write
// killed or stopped half-way leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "scratch.hpp"
#include "zandolo/track_io/write_file.hpp"

using namespace zandolo::track_io;
using namespace zandolo::track_io::test_files;

namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

/// Sets the umask for one scope; the tests run on one thread.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

}  // namespace

TEST(WriteFileAtomically, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsMode) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    ScratchFolder folder;
    const Umask set(mask);
    const auto fresh = folder.path / "fresh.trk";
    ASSERT_TRUE(write_file_atomically(fresh.string(), bytes_of("new")));
    EXPECT_EQ(mode_of(fresh), 0666 & ~mask);
    for (const mode_t kept : {mode_t{0600}, mode_t{0644}, mode_t{0400}}) {
      const auto old = folder.path / "old.trk";
      ASSERT_TRUE(write_file_atomically(old.string(), bytes_of("old")));
      ASSERT_EQ(::chmod(old.c_str(), kept), 0);
      ASSERT_TRUE(write_file_atomically(old.string(), bytes_of("replaced")));
      EXPECT_EQ(contents(old), "replaced");
      EXPECT_EQ(mode_of(old), kept);
    }
    EXPECT_EQ(folder.entries(), 2u);
  }
}

TEST(WriteFileAtomically, RefusesAPipeOrADeviceWithoutOpeningIt) {
  ScratchFolder folder;
  const auto fifo = folder.path / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = folder.path / "link.json";
  std::filesystem::create_symlink(fifo, link);
  // Opening the pipe would wait for a reader for ever; a refusal comes at once.
  for (const std::string& target : {fifo.string(), link.string(), std::string("/dev/null")}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(write_file_atomically(target, bytes_of("x")).error(), IoErrorKind::NotARegularFile);
  }
  EXPECT_EQ(description(IoErrorKind::NotARegularFile), "not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(folder.entries(), 2u);
}

TEST(WriteFileAtomically, ANameAtTheFileSystemLimitHasRoomForTheWrite) {
  ScratchFolder folder;
  const auto longest = folder.path / (std::string(250, 'n') + ".json");
  ASSERT_TRUE(write_file_atomically(longest.string(), bytes_of("first")));
  ASSERT_TRUE(write_file_atomically(longest.string(), bytes_of("second")));
  EXPECT_EQ(contents(longest), "second");
  EXPECT_EQ(write_file_atomically(longest.string(), bytes_of("third"), false).error(),
            IoErrorKind::AlreadyExists);
  const auto too_long = folder.path / (std::string(251, 'n') + ".json");
  EXPECT_EQ(write_file_atomically(too_long.string(), bytes_of("x")).error(),
            IoErrorKind::FilenameTooLong);
  EXPECT_EQ(folder.entries(), 1u);
}

// Whatever ends the process while it writes, the folder holds nothing new: the file has no
// name until it is whole.
TEST(WriteFileAtomically, AWriteKilledHalfWayLeavesNoFile) {
  const std::vector<std::byte> big(std::size_t{96} << 20, std::byte{'x'});
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    ScratchFolder folder;
    const auto target = folder.path / "big.json";
    bool caught = false;
    // A write that ends before the signal comes proves nothing: try again.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::signal(signal, SIG_DFL);
        (void)write_file_atomically(target.string(), big);
        ::_exit(0);
      }
      // Wait until the child holds a file open in the folder, then end it there.
      const std::string fds = "/proc/" + std::to_string(child) + "/fd";
      bool writing = false;
      while (!writing) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
          const auto open = std::filesystem::read_symlink(entry.path(), error);
          if (!error && open.string().starts_with(folder.path.string() + "/")) writing = true;
        }
        int status = 0;
        if (!writing && ::waitpid(child, &status, WNOHANG) == child) break;
        if (writing) {
          ::kill(child, signal);
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          caught = WIFSIGNALED(status);
        }
      }
      if (!caught) std::filesystem::remove(target);
    }
    ASSERT_TRUE(caught) << "the write always ended before the signal";
    EXPECT_EQ(folder.entries(), 0u);
  }
}

// A stop requested while the bytes go to disk ends the write there: no file is left, and a file
// being replaced keeps its old bytes.
TEST(WriteFileAtomically, AStopWhileWritingLeavesNothing) {
  const std::vector<std::byte> big(std::size_t{96} << 20, std::byte{'x'});
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "new");
    ScratchFolder folder;
    const auto target = folder.path / "big.json";
    const auto put_old = [&] {
      if (replacing) {
        ASSERT_TRUE(write_file_atomically(target.string(), bytes_of("old")));
      } else {
        std::filesystem::remove(target);
      }
    };
    put_old();
    bool stopped = false;
    IoErrorKind failure = IoErrorKind::Other;
    // A write that ends before the stop comes proves nothing: try again.
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
      std::stop_source stop;
      std::expected<void, IoErrorKind> wrote;
      std::atomic<bool> finished = false;
      std::thread writer([&] {
        wrote = write_file_atomically(target.string(), big, true, stop.get_token());
        finished = true;
      });
      // Wait until this process holds a file open in the folder, then stop the write there.
      bool writing = false;
      while (!writing && !finished) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
          const auto open = std::filesystem::read_symlink(entry.path(), error);
          if (!error && open.string().starts_with(folder.path.string() + "/")) writing = true;
        }
        if (writing) stop.request_stop();
      }
      writer.join();
      stopped = !wrote;
      if (stopped) failure = wrote.error();
      if (!stopped) put_old();
    }
    ASSERT_TRUE(stopped) << "the write always ended before the stop";
    EXPECT_EQ(failure, IoErrorKind::Interrupted);
    EXPECT_EQ(folder.entries(), replacing ? 1u : 0u);
    if (replacing) {
      EXPECT_EQ(std::filesystem::file_size(target), 3u);
    }
  }
}

// A big file goes to the disk in aligned blocks past the page cache, from a thread of its own,
// its last bytes through the page cache, and is flushed on the way: every byte still lands in
// order, whether it comes whole or a few at a time, at every size about a block's edges, and
// where the file system takes no such writes (tmpfs on older kernels).
TEST(WriteFileAtomically, ABigFileWrittenPastThePageCacheIsWhole) {
  constexpr std::size_t block = std::size_t{4} << 20;
  std::string text((24u << 20) + 3, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 23);
  }
  const auto write_in_pieces = [](const std::filesystem::path& path, std::string_view bytes) {
    return write_file_atomically(path.string(), [&](int fd) {
      const std::stop_token never;
      FileFiller filler(fd, never, true);
      for (std::size_t at = 0; at < bytes.size(); at += 777777) {
        if (auto wrote = filler.put(bytes_of(bytes.substr(at, 777777))); !wrote) return wrote;
      }
      return filler.finish();
    });
  };
  ScratchFolder disk;
  std::vector<std::filesystem::path> folders = {disk.path};
  std::error_code no_shm;
  if (std::filesystem::is_directory("/dev/shm", no_shm)) folders.push_back("/dev/shm");
  for (const auto& folder : folders) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, block - 1,
                                   block, block + 1, 2 * block + 4097, text.size()}) {
      SCOPED_TRACE(testing::Message() << folder << ", " << size << " bytes");
      if (folder != disk.path && size != block + 1) continue;
      const std::string_view bytes = std::string_view(text).substr(0, size);
      const auto whole = folder / "zandolo-whole.json";
      const auto pieces = folder / "zandolo-pieces.json";
      ASSERT_TRUE(write_file_atomically(whole.string(), bytes_of(bytes)));
      ASSERT_TRUE(write_in_pieces(pieces, bytes));
      EXPECT_TRUE(contents(whole) == bytes);
      EXPECT_TRUE(contents(pieces) == bytes);
      std::filesystem::remove(whole);
      std::filesystem::remove(pieces);
    }
  }
}
