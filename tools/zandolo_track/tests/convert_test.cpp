// Runs `zandolo-track convert` as a process on files the tests write, as scripts would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tool_process.hpp"
#include "zandolo/format_trk/testing/trk_writer.hpp"

namespace {

namespace fs = std::filesystem;

using namespace zandolo::tool::testing;
using zandolo::format_trk::testing::TrkWriter;

/// A .trk file: `lines` standard lines with IDs counting down, so the reader reorders them,
/// an acceleration line and a scenery line; `x` is the first point of the acceleration line.
std::string trk_file(int lines = 2, double x = 1.5) {
  // IDs run from `lines` down to 1, and the acceleration line has -1. The count given to start()
  // must cover every line that follows, solid and scenery, so it is `lines` plus two: 4 for the
  // default of 2. A lost sign on -0.0, or a rounded 0.1 or 1e300, would show up when dumps are
  // compared.
  TrkWriter file;
  file.header("REDMULTIPLIER;SCENERYWIDTH;ZEROSTART").start(-0.0, 4.0, std::uint32_t(lines + 2));
  for (int i = 0; i < lines; ++i) file.solid(1 | 0x80, lines - i, {0.1 * i, -0.0, 1e300, 4.0});
  return as_text(file.solid(2 | 0x20, -1, {x, 0.0, 10.0, -2.5}, {.multiplier = 3})  // left extended
                     .scenery({-1.0, -1.0, 1.0, 1.0}, 25)
                     .bytes());
}

class Convert : public ::testing::Test {
 protected:
  // Gives the path as a plain string. Tests join it into command lines without quoting, so names
  // used here must hold no spaces or shell characters.
  std::string write(const std::string& name, const std::string& bytes) {
    return folder_.write(name, bytes).string();
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  /// Runs the tool with `args`, after `shell` (a ulimit, say) in the same shell; its output
  /// lands beside the test folder, so names() sees only what the tool left.
  Outcome run(const std::string& args, const std::string& shell = "") {
    const Outcome outcome = run_tool(args, output_.path() / "out", output_.path() / "err", shell);
    return outcome;
  }
  // The canonical text of a track, by which files of different formats are compared. A failed dump
  // is recorded but does not stop the test, so the caller then compares whatever was printed.
  std::string dump(const std::string& path) {
    const Outcome result = run("dump " + path);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }
  /// The names in the test folder: no temporary file may stay behind.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
    // A directory iterator gives entries in no fixed order; sorting lets tests compare with a
    // literal list.
    std::sort(found.begin(), found.end());
    return found;
  }

  // dir_ refers to the path held inside folder_, so folder_ has to be declared, and thus
  // constructed, first.
  ScratchFolder folder_, output_;
  const fs::path& dir_ = folder_.path();
};

// Each format read back from what convert wrote gives the same dump, byte for byte, and a
// .trk track crosses to JSON and back unchanged.
TEST_F(Convert, RoundTripsThroughBothFormats) {
  const std::string trk = write("hill.trk", trk_file());
  // Lines come both as objects in "lines" and as rows in "linesArray", and some optional fields
  // are set on one entry and absent on another, so a writer that fills in or drops a default
  // changes the dump.
  const std::string json =
      write("hill.json", R"({"version":"6.0","label":"Hill \u001b","creator":"é",
    "duration":40,"startPosition":{"x":1,"y":-0.0},
    "layers":[{"id":1,"name":"#ff0080Ground","visible":true,"folderId":4},
              {"id":4,"name":"Folder","visible":false,"editable":true,"size":1}],
    "riders":[{"startPosition":{"x":1,"y":2},"startVelocity":{"x":0,"y":0},"remountable":true}],
    "lines":[{"id":5,"type":1,"x1":-0.0,"y1":0,"x2":1,"y2":1,"multiplier":2.5,"extended":2},
             {"id":1,"type":2,"x1":0,"y1":0,"x2":1,"y2":1,"width":0.5}],
    "linesArray":[[0,3,1e-300,2,3,4,1,true],[2,5,0,0,1,1]]})");
  struct Case {
    std::string in, out, options;
  };
  // The JSON track goes to JSON only: its title, duration and layers would be lost in a .trk file,
  // and the loop expects no message at all.
  const Case cases[] = {
      {trk, at("a.trk"), ""},   {trk, at("a.json"), ""},           {trk, at("b.json"), "--compact"},
      {json, at("c.json"), ""}, {json, at("d.json"), "--compact"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Outcome result = run("convert " + c.in + " " + c.out + " " + c.options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(dump(c.out), dump(c.in));
  }
  // a.json was made from hill.trk. Its way back is compared with a.trk, not hill.trk, so both
  // sides come from the tool's own writer and can be held to equal bytes.
  ASSERT_EQ(run("convert " + at("a.json") + " " + at("back.trk")).status, 0);
  EXPECT_EQ(slurp(at("back.trk")), slurp(at("a.trk")));
}

// Every loss is one line after the input's name; lines keep order, endpoints, kind and flags.
TEST_F(Convert, NamesWhatTheTargetCannotHold) {
  // Each loss has its cause here: grid 6.0, a second rider, a velocity of (5, 0), a multiplier of
  // 300, a scenery line without width, a title, a duration and a layer.
  const std::string json = write("in.json", R"({"version":"6.0","label":"Hill","duration":4,
    "layers":[{"id":1,"name":"L","visible":true}],
    "riders":[{"startPosition":{"x":1,"y":2},"startVelocity":{"x":5,"y":0}},
              {"startPosition":{"x":0,"y":0},"startVelocity":{"x":0,"y":0}}],
    "lines":[{"id":2,"type":1,"x1":-0.0,"y1":0,"x2":1,"y2":1,"multiplier":300,"flipped":true},
             {"id":1,"type":0,"x1":5,"y1":6,"x2":7,"y2":8,"rightExtended":true,"leftExtended":true}],
    "linesArray":[[2,0,0,0,1,1]]})");
  const Outcome result = run("convert " + json + " " + at("out.trk"));
  ASSERT_EQ(result.status, 0) << result.err;
  // Compared whole, so the order of the messages counts and one message too many fails as well.
  EXPECT_EQ(result.err, json + ": the .trk format has no grid 6.0; written as 6.2\n" + json +
                            ": the .trk format has one rider; 1 more dropped\n" + json +
                            ": the .trk format starts a rider at (0.4, 0) or (0, 0) only; its "
                            "velocity (5, 0) dropped\n" +
                            json +
                            ": the .trk format holds multipliers of whole numbers 1 to 255; 1 "
                            "line changes, the first from 300 to 255\n" +
                            json +
                            ": the .trk format gives every scenery line a width; 1 line without "
                            "one gets 1\n" +
                            json + ": the .trk format has no title; dropped\n" + json +
                            ": the .trk format has no duration; dropped\n" + json +
                            ": the .trk format has no layers; 1 layer dropped\n");
  // Cuts off the part before the lines, whose losses the messages above cover. Were the key
  // absent, find() would give npos and substr() would throw, which also fails the test.
  const std::string lines = dump(at("out.trk")).substr(dump(at("out.trk")).find("\"solid_lines\""));
  // The line with ID 1 comes first although the input lists ID 2 before it. The multiplier 300 has
  // become 255, and the scenery row starts with the width 1 it was given.
  EXPECT_EQ(lines,
            "\"solid_lines\":[\n[5,6,7,8,10,0,false,true,true],\n"
            "[-0,0,1,1,10,255,true,false,false]],\n\"scenery_lines\":[\n[1,0,0,1,1]]}\n");
}

TEST_F(Convert, RefusesUsageErrorsAndTheInputItself) {
  const std::string trk = write("in.trk", trk_file());
  write("kept.json", "keep me");
  struct Case {
    std::string args;
    int status;
    std::string want;
  };
  // Status 2 marks a command line that is wrong in itself, status 1 one that fails on the files it
  // names. The path through "." spells the input differently, so comparing the two names as text
  // would not catch it.
  const Case cases[] = {
      {"convert " + trk, 2, "needs IN and OUT"},
      {"convert " + trk + " " + at("out.png"), 2, "OUT must end in .trk or .json"},
      {"convert " + trk + " " + at("out"), 2, "OUT must end in .trk or .json"},
      {"convert " + trk + " " + at("out.trk") + " --compact", 2, "--compact is for a .json OUT"},
      {"convert " + trk + " " + at("out.json") + " --fast", 2, "unknown option --fast"},
      {"convert " + trk + " " + at("kept.json"), 1, "kept.json exists; --force replaces it"},
      {"convert " + trk + " " + trk + " --force", 1, "is the input itself; nothing written"},
      {"convert " + trk + " " + (dir_ / "." / "in.trk").string() + " --force", 1,
       "is the input itself"},
      {"convert " + at("gone.trk") + " " + at("out.json"), 1,
       "gone.trk: IO error occurred on load: entity not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.want), std::string::npos) << result.err;
  }
  // Checked once after all cases: the refused runs together must have changed neither file and
  // added none.
  EXPECT_EQ(slurp(at("kept.json")), "keep me");
  EXPECT_EQ(slurp(trk), trk_file());
  EXPECT_EQ(names(), (std::vector<std::string>{"in.trk", "kept.json"}));

  // The same command as the refused one plus --force, which shows that the existing file was the
  // only obstacle.
  ASSERT_EQ(run("convert " + trk + " " + at("kept.json") + " --force").status, 0);
  EXPECT_EQ(dump(at("kept.json")), dump(trk));
}

// A write that fails leaves no OUT, no temporary file, and an existing OUT as it was.
TEST_F(Convert, FailedWritesLeaveNothingBehind) {
  // With `ulimit -f 16` a file may grow to 8 or 16 KiB, depending on the shell's block size. The
  // 2,002 lines of this track need more than that as JSON, so the write breaks off partway.
  const std::string big = write("big.trk", trk_file(2000));
  // A .trk file can carry NaN and still load; the failure comes only when JSON has to be written.
  const std::string odd = write("odd.trk", trk_file(2, std::numeric_limits<double>::quiet_NaN()));
  write("old.json", "old");
  fs::create_symlink("/dev/full", dir_ / "full.json");
  struct Case {
    std::string args, shell, want;
  };
  const Case cases[] = {
      {"convert " + big + " " + at("new.json"), "ulimit -f 16; ", "cannot write"},
      {"convert " + big + " " + at("old.json") + " --force", "ulimit -f 16; ", "cannot write"},
      {"convert " + big + " " + at("full.json") + " --force", "", "not a regular file"},
      {"convert " + big + " " + at("no/such/folder.json"), "", "entity not found"},
      {"convert " + odd + " " + at("new.json"), "",
       "solid line 2 has the value nan, which JSON cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Passing the file size limit raises SIGXFSZ, which by default ends a process. Status 1 with a
    // message therefore requires that the tool receives an ordinary write error instead.
    const Outcome result = run(c.args, c.shell);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.want), std::string::npos) << result.err;
    // The link is listed under its own name, and new.json must be absent after each case, not just
    // after the last.
    EXPECT_EQ(names(), (std::vector<std::string>{"big.trk", "full.json", "odd.trk", "old.json"}));
    EXPECT_EQ(slurp(at("old.json")), "old");
  }
  // Renaming a finished file over the link would have replaced it with a regular file.
  EXPECT_TRUE(fs::is_symlink(dir_ / "full.json"));
}

TEST_F(Convert, AFolderWithoutWritePermissionKeepsItsFile) {
  // Permission bits do not hold root back, so the conversion would succeed and the test would fail
  // for no reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const std::string big = write("big.trk", trk_file());
  write("old.json", "old");
  // Only the folder loses write permission; old.json itself stays writable. Status 1 thus means
  // that the tool needs to create or rename an entry in the folder and does not fall back to
  // overwriting the file in place. ScratchFolder gives the permission back before it removes the
  // folder.
  fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
  const Outcome result = run("convert " + big + " " + at("old.json") + " --force");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("permission denied"), std::string::npos) << result.err;
  EXPECT_EQ(slurp(at("old.json")), "old");
}

}  // namespace
