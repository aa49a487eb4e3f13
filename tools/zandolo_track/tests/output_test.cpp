// What zandolo-track writes where scripts and terminals read it: every write to standard output
// is checked, and no text from a track reaches a terminal as an escape sequence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tool_process.hpp"

namespace {

namespace fs = std::filesystem;

using namespace zandolo::tool::testing;

// Counts newlines, so a last line without one is not counted; expecting 1 also demands that the
// message ends its line.
std::size_t lines_in(const std::string& text) { return std::ranges::count(text, '\n'); }

// Newline is the one control byte allowed; tab and carriage return count as control bytes. The
// cast matters where char is signed: without it bytes from 0x80 up would be negative and fall
// under 0x20, and any UTF-8 text beyond ASCII would be reported.
bool has_control_bytes(const std::string& text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7f;
  });
}

class ToolOutput : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    return folder_.write(name, bytes);
  }

  /// Runs the tool with its standard output sent to `out` (a path, or /dev/full).
  Outcome run(const std::string& args, const std::string& out = {}) {
    // By default the output lands in the same folder as the test's files, so a track must not be
    // named "out" or "err".
    return run_tool(args, out.empty() ? dir_ / "out" : fs::path(out), dir_ / "err");
  }

  ScratchFolder folder_;
  // Bound to the path inside folder_, which must therefore be declared before it.
  const fs::path& dir_ = folder_.path();
};

constexpr std::string_view hostile_title =
    R"({"label":"\u001b]0;pwned\u0007\u001b[2J\u009b31m","creator":"\r\u007f","version":"6.2",)"
    R"("lines":[]})";

TEST_F(ToolOutput, AFullDiskIsAFailureWithOneLine) {
  const std::string track = shell_word(write("hill.json", std::string(hostile_title)));
  struct Case {
    std::string args, out;
  };
  // /dev/full opens normally and then refuses each write with ENOSPC. Short output may sit in a
  // buffer until it is flushed, so success can be reported only after the flush. `info` with two
  // files must still give one error line, not one for each file.
  const Case cases[] = {
      {"dump " + track, "/dev/full"},
      {"info " + track, "/dev/full"},
      {"info " + track + " " + track, "/dev/full"},
      {"--help", "/dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome outcome = run(c.args, c.out);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(lines_in(outcome.err), 1u) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("zandolo-track: cannot write ")) << outcome.err;
    EXPECT_NE(outcome.err.find("no storage space"), std::string::npos) << outcome.err;
  }
}

TEST_F(ToolOutput, InfoEscapesWhatATrackAndItsNameSay) {
  // The file's name carries an escape sequence as well, since both the name and the title can end
  // up in the output.
  const fs::path track = write("hill\x1b[2J.json", std::string(hostile_title));
  const Outcome shown = run("info " + shell_word(track));
  EXPECT_EQ(shown.status, 0);
  EXPECT_FALSE(has_control_bytes(shown.out)) << shown.out;
  // Only the control bytes may go; the readable rest of the title has to stay.
  EXPECT_NE(shown.out.find("]0;pwned"), std::string::npos) << shown.out;

  // The same for a name that is quoted in an error, on the other stream.
  const Outcome failed = run("info " + shell_word(dir_ / "gone\x1b]0;x\x07.trk"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(lines_in(failed.err), 1u);
  EXPECT_FALSE(has_control_bytes(failed.err)) << failed.err;
}

// A pipe or a device as OUT is never opened: a pipe without a reader would hold the tool for
// ever. The timeout turns such a hang into a failure.
TEST_F(ToolOutput, APipeOrADeviceAsOutIsRefusedAtOnce) {
  const std::string track = shell_word(write("hill.json", R"({"version":"6.2","lines":[]})"));
  const fs::path pipe = dir_ / "pipe.png";
  // Opening a pipe for writing blocks until a reader opens it, and nothing here does.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path pipe_json = dir_ / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe_json.c_str(), 0600), 0);
  // Only convert is given --force: without it an existing OUT is refused for another reason, and
  // the check for a regular file would not be what is tested.
  const std::string cases[] = {
      "convert " + track + " " + shell_word(pipe_json) + " --force",
      "render " + track + " -o " + shell_word(pipe),
      "thumbnail " + track + " " + shell_word(pipe) + " 64",
  };
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    // The prefix stands directly before the tool's path, so `timeout` runs the tool. It exits with
    // 124 when the time is up, which the check for 1 catches.
    const Outcome outcome = run_tool(args, dir_ / "out", dir_ / "err", "timeout 20 ");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(lines_in(outcome.err), 1u) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("zandolo-track: cannot write ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(": not a regular file\n")) << outcome.err;
  }
  // Nor may the pipe be replaced by a finished picture renamed over it.
  EXPECT_TRUE(fs::is_fifo(pipe));
}

}  // namespace

TEST_F(ToolOutput, LongTextsFromATrackAreCutShort) {
  const std::string long_text(5000, 'a');
  const fs::path titled = write("titled.json", R"({"version":"6.2","label":")" + long_text + "\"}");
  const Outcome shown = run("info " + shell_word(titled));
  EXPECT_EQ(shown.status, 0);
  EXPECT_LT(shown.out.size(), 1000u);
  // The note gives the full length, 5,000 bytes, so a reader can tell that the text was cut.
  EXPECT_NE(shown.out.find("aaa... (5,000 bytes in all)\n"), std::string::npos) << shown.out;

  const fs::path versioned = write("versioned.json", R"({"version":")" + long_text + "\"}");
  const Outcome failed = run("info " + shell_word(versioned));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(lines_in(failed.err), 1u);
  // The limit leaves room for the file's path and the error's wording around the cut text.
  EXPECT_LT(failed.err.size(), 1200u);
  EXPECT_NE(failed.err.find("UnsupportedGridVersion(\"aaa"), std::string::npos) << failed.err;
}

// Every command's error lines are cut and escaped alike: a long text quoted from a file, or a
// name holding an escape sequence, reaches the terminal as one short, inert line.
TEST_F(ToolOutput, ErrorLinesOfEveryCommandAreCutAndEscaped) {
  const std::string versioned =
      shell_word(write("versioned.json", R"({"version":")" + std::string(5000, 'a') + "\"}"));
  const std::string track = shell_word(write("hill.json", std::string(hostile_title)));
  const std::string hostile_out = shell_word(dir_ / "gone\x1b]0;x\x07" / "out.png");
  // The first three fail on loading, with the long version in the message; the last three fail on
  // writing, with the folder's name in it. For convert the title would also be dropped in a .trk
  // file, yet exactly one line is expected, so notes about losses must not come before a failed
  // write.
  const std::string cases[] = {
      "convert " + versioned + " " + shell_word(dir_ / "out.trk"),
      "render " + versioned + " -o " + shell_word(dir_ / "out.png"),
      "thumbnail " + versioned + " " + shell_word(dir_ / "out.png") + " 64",
      "convert " + track + " " + shell_word(dir_ / "gone\x1b]0;x\x07" / "out.trk"),
      "render " + track + " -o " + hostile_out,
      "thumbnail " + track + " " + hostile_out + " 64",
  };
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    const Outcome failed = run(args);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(lines_in(failed.err), 1u) << failed.err;
    EXPECT_LT(failed.err.size(), 1200u);
    EXPECT_FALSE(has_control_bytes(failed.err)) << failed.err;
  }
}
