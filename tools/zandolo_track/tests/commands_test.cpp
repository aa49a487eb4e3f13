// The command table against what is said about it elsewhere: --help, each command's usage, the
// man page's synopsis and the bash completion; and "--" ending the options.
#include "zandolo/tool/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zandolo::tool;
using namespace zandolo::tool::testing;

std::string man_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

/// The synopsis of one command in man markup: operands in italics, options in bold, brackets
/// roman.
std::string man_synopsis(const Command& command) {
  std::string text = ".SY \"zandolo\\-track " + man_escaped(command.name) + "\"\n";
  std::istringstream words{std::string(command.synopsis)};
  std::string word;
  while (words >> word) {
    if (word.starts_with('[') && word.ends_with(']')) {
      text += ".RB [ " + man_escaped(word.substr(1, word.size() - 2)) + " ]\n";
    } else if (word.starts_with('[')) {
      text += ".RB [ " + man_escaped(word.substr(1)) + "\n";
    } else if (word.ends_with(']')) {
      text += ".IR " + man_escaped(word.substr(0, word.size() - 1)) + " ]\n";
    } else if (word.starts_with('-')) {
      text += ".B " + man_escaped(word) + "\n";
    } else if (word.ends_with("...")) {
      text += ".IR " + man_escaped(word.substr(0, word.size() - 3)) + " ...\n";
    } else {
      text += ".I " + man_escaped(word) + "\n";
    }
  }
  return text + ".YS\n";
}

std::string man_synopsis_section() {
  std::string section = ".SH SYNOPSIS\n";
  for (const Command& command : commands()) section += man_synopsis(command);
  return section + ".SY zandolo\\-track\n.RB [ \\-\\-help | \\-\\-version ]\n.YS\n";
}

/// The words the bash completion offers for a command line whose last word is being completed,
/// run in `folder`.
std::set<std::string> completion(const fs::path& folder, const std::vector<std::string>& line) {
  std::string command =
      "cd " + shell_word(folder) + " && bash -c '. \"$0\"; COMP_WORDS=(\"$@\"); " +
      "COMP_CWORD=$(($# - 1)); _zandolo_track; printf \"%s\\n\" " + "\"${COMPREPLY[@]}\"' " +
      shell_word(ZANDOLO_TRACK_SHARE "/zandolo-track.bash");
  for (const std::string& word : line) command += " '" + word + "'";
  std::set<std::string> offered;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      std::string word(buffer);
      if (!word.empty() && word.back() == '\n') word.pop_back();
      if (!word.empty()) offered.insert(word);
    }
    ::pclose(pipe);
  }
  return offered;
}

std::set<std::string> offered_files(WordKind kind) {
  switch (kind) {
    case WordKind::Track:
      return {"a.trk", "b.json"};
    case WordKind::Png:
      return {"c.png"};
    case WordKind::Number:
      break;
  }
  return {};
}

class Commands : public ::testing::Test {
 protected:
  /// Runs the tool in the scratch folder, so names can be given as they are.
  Outcome run(const std::string& args) {
    return run_tool(args, folder_.path() / "out", folder_.path() / "err",
                    "cd " + shell_word(folder_.path()) + " && ");
  }
  ScratchFolder folder_;
};

TEST_F(Commands, HelpAndEachUsageComeFromTheTable) {
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, exit_ok);
  EXPECT_EQ(help.out, help_text());
  for (const Command& command : commands()) {
    SCOPED_TRACE(std::string(command.name));
    EXPECT_NE(help.out.find(std::string(command.name) + " " + std::string(command.synopsis)),
              std::string::npos);
    // With nothing after it, every command answers with its own usage.
    const Outcome bare = run(std::string(command.name));
    EXPECT_EQ(bare.status, exit_usage);
    EXPECT_TRUE(bare.err.ends_with(usage_text(command.name))) << bare.err;
    EXPECT_TRUE(usage_text(command.name)
                    .starts_with("usage: zandolo-track " + std::string(command.name) + " " +
                                 std::string(command.synopsis) + "\n"));
    for (const Option& option : command.options) {
      EXPECT_NE(command.synopsis.find(option.name), std::string_view::npos) << option.name;
    }
  }
}

// On a difference the expected section is printed whole, ready to paste into the page.
TEST_F(Commands, ManPageSynopsisIsTheTable) {
  const std::string page = slurp(ZANDOLO_TRACK_SHARE "/zandolo-track.1.in");
  const std::size_t start = page.find(".SH SYNOPSIS\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = page.find(".SH ", start + 1);
  EXPECT_EQ(page.substr(start, end - start), man_synopsis_section());
  // Every option is told of in its command's entry, in bold.
  for (const Command& command : commands()) {
    for (const Option& option : command.options) {
      const std::string name = man_escaped(option.name);
      EXPECT_TRUE(page.find("\n.B " + name + "\n", end) != std::string::npos ||
                  page.find("\n.BI " + name + " ", end) != std::string::npos)
          << option.name;
    }
  }
}

TEST_F(Commands, BashCompletionOffersTheTablesWords) {
  for (const char* name : {"a.trk", "b.json", "c.png", "d.txt"}) folder_.write(name, "");
  std::set<std::string> names = {"help", "--help", "--version"};
  for (const Command& command : commands()) names.insert(std::string(command.name));
  EXPECT_EQ(completion(folder_.path(), {"zandolo-track", ""}), names);
  for (const Command& command : commands()) {
    SCOPED_TRACE(std::string(command.name));
    const std::string name(command.name);
    // Each operand, in turn, is offered the files it names.
    std::vector<std::string> line = {"zandolo-track", name};
    for (const WordKind kind : command.operands) {
      line.push_back("");
      const std::set<std::string> offered = completion(folder_.path(), line);
      for (const std::string& file : offered_files(kind)) EXPECT_TRUE(offered.contains(file));
      EXPECT_FALSE(offered.contains("d.txt"));
      if (kind == WordKind::Number) {
        EXPECT_FALSE(offered.contains("a.trk"));
      }
      line.back() = kind == WordKind::Png ? "x.png" : kind == WordKind::Track ? "x.trk" : "64";
    }
    if (command.options.empty()) continue;
    std::set<std::string> options;
    for (const Option& option : command.options) options.insert(std::string(option.name));
    EXPECT_EQ(completion(folder_.path(), {"zandolo-track", name, "a.trk", "-"}), options);
    for (const Option& option : command.options) {
      if (option.value.empty()) continue;
      EXPECT_EQ(completion(folder_.path(),
                           {"zandolo-track", name, "a.trk", std::string(option.name), ""}),
                offered_files(option.value_kind))
          << option.name;
    }
  }
}

// After "--" every word is a file name, even one that starts with "--".
TEST_F(Commands, DoubleDashEndsTheOptions) {
  const fs::path dir = folder_.path();
  folder_.write("--hill.json",
                R"({"version":"6.2","lines":[{"id":1,"type":0,"x1":0,"y1":0,"x2":10,"y2":5}]})");
  struct Case {
    std::string args;
    std::string writes;
  };
  const Case cases[] = {
      {"info -- --hill.json", {}},
      {"dump -- --hill.json", {}},
      {"convert --force -- --hill.json --hill.trk", "--hill.trk"},
      {"render --fit -o r.png -- --hill.json", "r.png"},
      {"thumbnail -- --hill.json --t.png 64", "--t.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome result = run(c.args);
    EXPECT_EQ(result.status, exit_ok) << result.err;
    EXPECT_TRUE(c.writes.empty() || fs::exists(dir / c.writes)) << c.writes;
  }
  // Without it such a name is an unknown option; after it a second file is still too many.
  EXPECT_EQ(run("convert --hill.json x.trk").status, exit_usage);
  EXPECT_EQ(run("render -o r.png --fit -- --hill.json more").status, exit_usage);
  EXPECT_FALSE(fs::exists(dir / "x.trk"));
}

}  // namespace
