// What zandolo-track writes where scripts and terminals read it: every write to standard output
// is checked, and no text from a track reaches a terminal as an escape sequence.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A path as one shell word.
std::string shell_word(const fs::path& path) {
  std::string word(1, '\'');
  word.append(path.string());
  word.push_back('\'');
  return word;
}

std::size_t lines_in(const std::string& text) { return std::ranges::count(text, '\n'); }

bool has_control_bytes(const std::string& text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7f;
  });
}

class ToolOutput : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zandolo-output-XXXXXX").string();
    dir_ = ::mkdtemp(name.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  /// Runs the tool with its standard output sent to `out` (a path, or /dev/full).
  Outcome run(const std::string& args, const std::string& out = {}) {
    const fs::path out_file = out.empty() ? dir_ / "out" : fs::path(out);
    std::string command = ZANDOLO_TRACK_BINARY;
    command.append(" ").append(args).append(" >").append(shell_word(out_file));
    command.append(" 2>").append(shell_word(dir_ / "err"));
    const int raw = std::system(command.c_str());
    return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out.empty() ? slurp(out_file) : "",
                   slurp(dir_ / "err")};
  }

  fs::path dir_;
};

constexpr std::string_view hostile_title =
    R"({"label":"\u001b]0;pwned\u0007\u001b[2J\u009b31m","creator":"\r\u007f","version":"6.2",)"
    R"("lines":[]})";

TEST_F(ToolOutput, AFullDiskIsAFailureWithOneLine) {
  const std::string track = shell_word(write("hill.json", std::string(hostile_title)));
  struct Case {
    std::string args, out;
  };
  const Case cases[] = {
      {"dump " + track, "/dev/full"},
      {"info " + track, "/dev/full"},
      {"info " + track + " " + track, "/dev/full"},
      {"--help", "/dev/full"},
      {"render " + track + " -o /dev/full", ""},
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
  const fs::path track = write("hill\x1b[2J.json", std::string(hostile_title));
  const Outcome shown = run("info " + shell_word(track));
  EXPECT_EQ(shown.status, 0);
  EXPECT_FALSE(has_control_bytes(shown.out)) << shown.out;
  EXPECT_NE(shown.out.find("]0;pwned"), std::string::npos) << shown.out;

  const Outcome failed = run("info " + shell_word(dir_ / "gone\x1b]0;x\x07.trk"));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(lines_in(failed.err), 1u);
  EXPECT_FALSE(has_control_bytes(failed.err)) << failed.err;
}

}  // namespace

TEST_F(ToolOutput, LongTextsFromATrackAreCutShort) {
  const std::string long_text(5000, 'a');
  const fs::path titled = write("titled.json", R"({"version":"6.2","label":")" + long_text + "\"}");
  const Outcome shown = run("info " + shell_word(titled));
  EXPECT_EQ(shown.status, 0);
  EXPECT_LT(shown.out.size(), 1000u);
  EXPECT_NE(shown.out.find("aaa... (5,000 bytes in all)\n"), std::string::npos) << shown.out;

  const fs::path versioned = write("versioned.json", R"({"version":")" + long_text + "\"}");
  const Outcome failed = run("info " + shell_word(versioned));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(lines_in(failed.err), 1u);
  EXPECT_LT(failed.err.size(), 1200u);
  EXPECT_NE(failed.err.find("UnsupportedGridVersion(\"aaa"), std::string::npos) << failed.err;
}
