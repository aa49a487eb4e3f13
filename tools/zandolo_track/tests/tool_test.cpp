// Runs zandolo-track as a process on fixture files the tests write, as scripts would.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tool_process.hpp"
#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/format_trk/testing/trk_writer.hpp"
#include "zandolo/track_io/load.hpp"

namespace {

namespace fs = std::filesystem;

using namespace zandolo::tool::testing;
using zandolo::format_trk::testing::TrkWriter;

class Tool : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    return folder_.write(name, bytes);
  }
  // Both streams are redirected into the test's own folder, so "out" and "err" count among its
  // entries.
  Outcome run(const std::string& args) {
    return run_tool(args, folder_.path() / "out", folder_.path() / "err");
  }

  // folder_ must come before dir_, which is bound to the path inside it.
  ScratchFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// A .trk file with one acceleration line (id 7), one standard line (id 3) and a scenery line.
std::string small_trk(double x1 = 1.5) {
  // The acceleration line is written first but has the higher ID, so a dump that lists the
  // standard line first shows that the reader sorts by ID. The 3 given to start() counts solid and
  // scenery lines together. The scenery width 25 is in tenths and reads back as 2.5.
  return as_text(TrkWriter{}
                     .header("REDMULTIPLIER;SCENERYWIDTH")
                     .start(0.0, -2.0, 3)
                     .solid(2, 7, {x1, 0.0, 10.0, -0.0}, {.multiplier = 3})
                     .solid(1 | 0x80, 3, {0.1, 2.0, 1e300, 4.0})
                     .scenery({-1.0, -1.0, 1.0, 1.0}, 25)
                     .bytes());
}

TEST_F(Tool, DumpWritesTheFixedDocument) {
  const auto path = write("small.trk", small_trk());
  const Outcome result = run("dump " + path.string());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Compared byte for byte, line breaks included, because other tests and scripts can then compare
  // dumps as text. Each solid row starts with its two end points; ID 3 precedes ID 7, -0.0 keeps
  // its sign, and the 0x80 bit shows as the first of the three flags.
  EXPECT_EQ(result.out,
            "{\"grid_version\":\"6.2\",\n\"title\":null,\n\"artist\":null,\n\"description\":null,\n"
            "\"audio_filename\":null,\n\"audio_offset\":null,\n\"duration\":null,\n"
            "\"riders\":[{\"start_position\":[0,-2],\"start_velocity\":[0.4,0],"
            "\"remountable\":\"Off\"}],\n"
            "\"layers\":[],\n\"layer_folders\":[],\n"
            "\"solid_lines\":[\n[0.1,2,1e+300,4,10,0,true,false,false],\n"
            "[1.5,0,10,-0,10,3,false,false,false]],\n"
            "\"scenery_lines\":[\n[2.5,-1,-1,1,1]]}\n");
}

TEST_F(Tool, DumpWritesNonFiniteNumbersAsStrings) {
  const auto path = write("odd.trk", small_trk(std::numeric_limits<double>::quiet_NaN()));
  const Outcome result = run("dump " + path.string());
  ASSERT_EQ(result.status, 0) << result.err;
  // JSON has no literal for NaN, so the value is quoted while the finite numbers beside it stay
  // bare.
  EXPECT_NE(result.out.find("[\"NaN\",0,10,-0,10,3,"), std::string::npos) << result.out;
}

TEST_F(Tool, DumpOfAJsonTrackKeepsTextsLayersAndRiders) {
  // The name "#ff0080Ground" carries a colour: ff, 00 and 80 become 255, 0 and 128, and "Ground"
  // is what remains. The entry with a size is a folder and is listed apart from the layers.
  const auto path = write("small.json", R"({"version":"6.1","label":"Hill \"A\"","creator":"me",
    "duration":40,
    "layers":[{"id":1,"name":"#ff0080Ground","visible":true,"folderId":4},
              {"id":4,"name":"Folder","visible":false,"editable":true,"size":1}],
    "riders":[{"startPosition":{"x":1,"y":2},"startVelocity":{"x":0,"y":0},"remountable":true}],
    "linesArray":[[2,5,0,0,1,1]]})");
  const Outcome result = run("dump " + path.string());
  ASSERT_EQ(result.status, 0) << result.err;
  // Values the file leaves out appear as null and are not given a default: "editable" of the layer
  // and the width of the scenery line.
  for (const char* want : {
           "{\"grid_version\":\"6.1\",\n\"title\":\"Hill \\\"A\\\"\",\n\"artist\":\"me\",",
           "\"duration\":40,",
           "\"riders\":[{\"start_position\":[1,2],\"start_velocity\":[0,0],"
           "\"remountable\":\"BoolFlag\"}],",
           "\"layers\":[{\"id\":1,\"name\":\"Ground\",\"folder_id\":4,\"color\":[255,0,128],"
           "\"visible\":true,\"editable\":null}],",
           "\"layer_folders\":[{\"id\":4,\"name\":\"Folder\",\"visible\":false,\"editable\":true}]"
           ",",
           "\"scenery_lines\":[\n[null,0,0,1,1]]}",
       }) {
    EXPECT_NE(result.out.find(want), std::string::npos) << want << "\nin\n" << result.out;
  }
}

TEST_F(Tool, FailedLoadsPrintTheStudioLineOnStandardError) {
  struct Case {
    std::string file, bytes, want;
  };
  // An empty file name stands for a file that is not written at all. The four bytes of bad.trk
  // need an explicit length, since the first is zero and would end a C string at once.
  const Case cases[] = {
      {"", "", "IO error occurred on load: entity not found\n"},
      {"picture.png", "x", "Parse error occurred on load: UnsupportedExtension(\"png\")\n"},
      {"bad.trk", std::string("\x00\x01\xAB\xFF", 4),
       "Parse error occurred on load: TrkParsing(InvalidMagicNumber(\"[00, 01, AB, FF]\"))\n"},
      {"old.json", R"({"version":"7.0"})",
       "Parse error occurred on load: JsonParsing(UnsupportedGridVersion(\"7.0\"))\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const auto path = c.file.empty() ? dir_ / "missing.trk" : write(c.file, c.bytes);
    const Outcome result = run("dump " + path.string());
    EXPECT_EQ(result.status, 1);
    // Nothing may reach standard output on failure, or a script that reads the dump would get half
    // a document.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.want);
  }
}

TEST_F(Tool, InfoSummarisesEachFileAndFailsIfAnyFailed) {
  const auto good = write("small.trk", small_trk());
  // The good file comes first: its summary must still be printed although the second file fails,
  // and that one failure decides the exit status.
  const Outcome result = run("info " + good.string() + " " + (dir_ / "gone.json").string());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("  lines:        1 standard, 1 acceleration, 1 scenery\n"),
            std::string::npos)
      << result.out;
  // Bounds come from the end points of all lines and ignore stroke width: the scenery line gives
  // -1 on both axes even though it is 2.5 wide, and the standard line gives 1e+300 and 4.
  EXPECT_NE(result.out.find("  bounds:       x -1 to 1e+300, y -1 to 4\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("gone.json: IO error occurred on load: entity not found\n"),
            std::string::npos)
      << result.err;
}

// The picture `render` wrote, red, green and blue per pixel; empty when it is no PNG.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // Rows are stored from the top without padding, three bytes a pixel: in a picture 200 wide, (1,
  // 1) starts at byte (200 + 1) * 3 = 603. There is no range check, so tests assert the size
  // before they ask for a pixel.
  [[nodiscard]] std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture read_png(const fs::path& path) {
  // libpng's simplified interface requires the structure to be zeroed and its version set before
  // the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format has to be set before PNG_IMAGE_SIZE is evaluated, because the size depends on it:
  // three bytes a pixel for RGB, so 60,000 for 200 x 100.
  image.format = PNG_FORMAT_RGB;
  Picture picture{int(image.width), int(image.height),
                  std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means tightly packed rows, which at() relies on.
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
  return picture;
}

TEST_F(Tool, RenderPaintsWhatTheCanvasShows) {
  // At zoom 2 on 200 x 100: a blue line along row 50, a later red one down column 140 over
  // it, a green scenery line under both along row 82, every stroke four pixels wide.
  const auto path = write("three.json", R"({"version":"6.2",
    "lines":[{"id":1,"type":0,"x1":-20,"y1":0,"x2":20,"y2":0},
             {"id":2,"type":1,"x1":10,"y1":-10,"x2":10,"y2":10},
             {"id":3,"type":2,"x1":-20,"y1":8,"x2":20,"y2":8}]})");
  const auto out = dir_ / "three.png";
  const Outcome result =
      run("render " + path.string() + " -o " + out.string() + " --size 200x100 --zoom 2");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  const Picture picture = read_png(out);
  ASSERT_EQ(picture.width, 200);
  ASSERT_EQ(picture.height, 100);
  struct Probe {
    int x, y;
    std::array<int, 3> want;
  };
  // The probes lie inside the strokes, away from their edges, so smoothing cannot change the
  // expected colour. (139, 49) is where red crosses blue and must show the later line; the last
  // two are bare background.
  const Probe probes[] = {
      {60, 49, {0, 0, 255}},  {60, 81, {0, 255, 0}},   {139, 30, {255, 0, 0}},
      {139, 49, {255, 0, 0}}, {5, 5, {255, 255, 255}}, {199, 99, {255, 255, 255}},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(picture.at(p.x, p.y), p.want);
  }
}

TEST_F(Tool, RenderFitFindsATrackFarFromTheOrigin) {
  // The line lies 100,000 units off, far outside the default view around the origin.
  const auto path = write("far.json", R"({"version":"6.2",
    "lines":[{"id":1,"type":0,"x1":100000,"y1":-50000,"x2":100400,"y2":-49800}]})");
  const auto plain = dir_ / "plain.png", fitted = dir_ / "fitted.png";
  const Outcome missed = run("render " + path.string() + " -o " + plain.string() + " --size 64x48");
  // An empty view is no error: the picture is written and the status is 0, with a hint on standard
  // error.
  ASSERT_EQ(missed.status, 0);
  EXPECT_EQ(missed.err, "zandolo-track render: no line of the track is in view; try --fit\n");
  const Outcome found =
      run("render " + path.string() + " -o " + fitted.string() + " --size 64x48 --fit");
  ASSERT_EQ(found.status, 0);
  EXPECT_EQ(found.err, "");
  // Fitted, the line is far thinner than a pixel: it shows faintly, bluish, along a diagonal.
  const auto tinted_pixels = [](const Picture& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const auto [r, g, b] = picture.at(x, y);
        count += b == 255 && r == g && r < 255;
      }
    return count;
  };
  EXPECT_EQ(tinted_pixels(read_png(plain)), 0);
  // 400 units across 64 pixels make a stroke of one unit at most 0.16 pixels wide, hence faint.
  // The diagonal still passes through most of the 64 columns, and 40 leaves room for margins.
  EXPECT_GT(tinted_pixels(read_png(fitted)), 40);
}

TEST_F(Tool, RenderRefusesBadArgumentsAndFailedLoads) {
  const auto track = write("small.trk", small_trk());
  const std::string in = track.string(), out = (dir_ / "out.png").string();
  struct Case {
    std::string args;
    int status;
  };
  // Status 2 stands for what the command line alone shows to be wrong, such as --fit together with
  // --zoom, or an output name that does not end in .png. A track that does not exist or a folder
  // that is not there shows only when files are touched and gives 1.
  const Case cases[] = {
      {"render " + in, 2},
      {"render -o " + out, 2},
      {"render " + in + " -o " + out + " --size 0x10", 2},
      {"render " + in + " -o " + out + " --size 10", 2},
      {"render " + in + " -o " + out + " --zoom nan", 2},
      {"render " + in + " -o " + out + " --fit --zoom 1", 2},
      {"render " + in + " -o " + out + " --frobnicate", 2},
      {"render " + in + " " + in + " -o " + out, 2},
      {"render " + (dir_ / "missing.trk").string() + " -o " + out, 1},
      {"render " + in + " -o /dev/full", 2},
      {"render " + in + " -o " + (dir_ / "out.jpg").string(), 2},
      {"render " + in + " -o " + (dir_ / "no/such/folder.png").string(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(result.err.empty());
    EXPECT_FALSE(fs::exists(out));  // nothing written, not even a stub
  }
}

// One standard line (blue) from (0, 0) to (X, Y), in the browser edition's compact form.
std::string one_line_json(double x, double y) {
  // std::to_string writes six decimals, so 99 becomes 99.000000, which is valid JSON for the same
  // number.
  return R"({"version":"6.2","linesArray":[[0,1,0,0,)" + std::to_string(x) + "," +
         std::to_string(y) + ",0,false]]}";
}

TEST_F(Tool, ThumbnailTakesItsShapeFromTheTrack) {
  struct Case {
    std::string track;
    int size;
    int width, height;
  };
  // The stroke adds half a unit on each side, so 99 x 49 grows to 100 x 50 and the longer side is
  // scaled to the size asked for. The strip of 10,000 x 1 would be less than a pixel high at 128,
  // so its height is raised to 128 / 4 = 32. At size 1 neither side may drop to zero.
  const Case cases[] = {
      {one_line_json(99, 49), 128, 128, 64},  // the box is 100 × 50 with the stroke
      {one_line_json(49, 99), 256, 128, 256},
      {one_line_json(9999, 0), 128, 128, 32},  // a thin strip keeps a quarter of the size
      {R"({"version":"6.2"})", 64, 64, 64},    // no lines: a white square
      {one_line_json(5, 5), 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track + " at " + std::to_string(c.size));
    // Each round rewrites the same track and picture; unlike convert, thumbnail replaces an
    // existing OUT without being asked.
    const auto in = write("track.json", c.track);
    const Outcome result = run("thumbnail " + in.string() + " " + (dir_ / "out.png").string() +
                               " " + std::to_string(c.size));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    const Picture picture = read_png(dir_ / "out.png");
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
  }
}

// At a thumbnail's scale a track ten thousand units long has strokes a hundredth of a pixel
// wide; as hairlines they still show at full strength, on white.
TEST_F(Tool, ThumbnailDrawsHairlinesOnWhite) {
  const auto in = write("long.json", one_line_json(10000, 5000));
  const auto out = dir_ / "long.png";
  const Outcome result = run("thumbnail " + in.string() + " " + out.string() + " 200");
  ASSERT_EQ(result.status, 0) << result.err;
  const Picture picture = read_png(out);
  ASSERT_EQ(picture.width, 200);
  ASSERT_EQ(picture.height, 100);
  // Along the diagonal every column has a pixel of nearly pure blue.
  int strong_columns = 0;
  // Leaves out 20 columns at each end, where the line need not reach; the 160 between them must
  // all pass.
  for (int x = 20; x < 180; ++x) {
    // Starts at white, so a column without any bluish pixel stays at 255 and is not counted. Below
    // 64 means that at least about three quarters of the pixel is line colour.
    int least_red = 255;
    for (int y = 0; y < picture.height; ++y) {
      const auto [r, g, b] = picture.at(x, y);
      if (b == 255 && r == g) least_red = std::min(least_red, r);
    }
    strong_columns += least_red < 64;
  }
  EXPECT_EQ(strong_columns, 160);
  // Two of these corners lie in the direction of the line's ends, so the track has to stop short
  // of the picture's edge. At column 100 the line is near row 50, far from row 10.
  for (const auto& [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}, {100, 10}}) {
    EXPECT_EQ(picture.at(x, y), (std::array{255, 255, 255})) << x << "," << y;
  }
}

// A file manager asks again for a file that failed; it must never find a stub picture.
TEST_F(Tool, ThumbnailOfAFailedLoadWritesNothing) {
  const auto out = dir_ / "kept.png";
  const std::string kept = "an earlier picture";
  const struct {
    std::string in, want;
  } cases[] = {
      {(dir_ / "missing.trk").string(), "IO error occurred on load: entity not found\n"},
      {write("bad.trk", "TRK\xf2\x07").string(),
       "Parse error occurred on load: TrkParsing(UnsupportedTrackVersion(\"7\"))\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The round before left its earlier picture here; it has to go so that the first run starts
    // without an OUT.
    fs::remove(out);
    Outcome result = run("thumbnail " + c.in + " " + out.string() + " 128");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.want);
    EXPECT_FALSE(fs::exists(out));
    // The second run checks the other half: an OUT that already exists keeps its bytes when the
    // load fails. The text need not be a PNG, as it is only compared.
    write("kept.png", kept);
    result = run("thumbnail " + c.in + " " + out.string() + " 128");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(slurp(out), kept);
  }
  // The four are out, err, bad.trk and kept.png; missing.trk was never written.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 4)
      << "no temporary file left beside the picture";
}

TEST_F(Tool, VersionIsTheProjectVersion) {
  const Outcome result = run("--version");
  EXPECT_EQ(result.status, 0);
  // The literals are joined at compile time, so ZANDOLO_VERSION has to be defined as a string
  // literal.
  EXPECT_EQ(result.out, "zandolo-track " ZANDOLO_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

// Fitted on a track far wider than the picture, plain strokes fade to almost nothing; with
// --hairlines the picture is the studio's hairline frame, pixel for pixel.
TEST_F(Tool, RenderHairlinesDrawsTheStudiosHairlinePicture) {
  std::string json = R"({"version":"6.2","lines":[)";
  for (int i = 0; i < 40; ++i) {
    if (i > 0) json += ',';
    json += R"({"id":)" + std::to_string(i) + R"(,"type":0,"x1":)" + std::to_string(i * 500) +
            R"(,"y1":)" + std::to_string((i % 7) * 300) + R"(,"x2":)" +
            std::to_string(i * 500 + 400) + R"(,"y2":)" + std::to_string((i % 5) * 350) + '}';
  }
  json += "]}";
  const auto track = write("wide.json", json);
  // The expected picture is drawn in this process with the canvas library, from the same file the
  // tool is given.
  const auto loaded = zandolo::track_io::load_track_file(track.string());
  ASSERT_TRUE(loaded);
  const zandolo::canvas::LineIndex index(loaded->track);
  // The size must match --size below, or the two cameras differ and so do the pixels.
  const auto camera = zandolo::canvas::fit(index, 160, 120);
  for (const bool hairlines : {false, true}) {
    SCOPED_TRACE(hairlines);
    const fs::path png = dir_ / (hairlines ? "thin.png" : "plain.png");
    const Outcome result = run("render " + track.string() + " -o " + png.string() +
                               " --fit --size 160x120" + (hairlines ? " --hairlines" : ""));
    ASSERT_EQ(result.status, 0) << result.err;
    const Picture picture = read_png(png);
    ASSERT_EQ(picture.width, 160);
    ASSERT_EQ(picture.height, 120);
    zandolo::canvas::View view{camera.position, camera.zoom, 160, 120};
    view.hairlines = hairlines;
    const auto want = zandolo::canvas::render_frame(index, view);
    int differing = 0, strong = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const std::uint32_t p = want.pixel(x, y);
        differing += picture.at(x, y) != std::array<int, 3>{zandolo::canvas::red(p),
                                                            zandolo::canvas::green(p),
                                                            zandolo::canvas::blue(p)};
        // On white, red falls as blue covers a pixel, so below 128 the line fills more than half
        // of it.
        strong += zandolo::canvas::red(want.pixel(x, y)) < 128;  // more line than white
      }
    }
    EXPECT_EQ(differing, 0);
    if (hairlines) {
      // Guards against a comparison of two pictures that are equally empty: hairlines must leave
      // strong pixels, while plain strokes under a hundredth of a pixel wide cannot leave one.
      EXPECT_GT(strong, 200);
    } else {
      EXPECT_EQ(strong, 0);
    }
  }
  // Without -o the command answers with its usage, which has to mention the option.
  const Outcome usage = run("render " + track.string());
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--hairlines"), std::string::npos);
}

TEST_F(Tool, UsageErrorsExitTwo) {
  struct Case {
    std::string args;
    int status;
    bool usage_on_stdout;
  };
  // The files named here do not exist, so status 2 also shows that arguments are checked before
  // anything is loaded; a failed load would give 1. Sizes 0 and 16385 are out of range, and "12px"
  // must not be read as 12.
  const Case cases[] = {
      {"", 2, false},
      {"frobnicate x", 2, false},
      {"dump", 2, false},
      {"dump a b", 2, false},
      {"info", 2, false},
      {"--help", 0, true},
      {"thumbnail a.trk b.png", 2, false},
      {"thumbnail a.trk b.png 0", 2, false},
      {"thumbnail a.trk b.png 16385", 2, false},
      {"thumbnail a.trk b.png 12px", 2, false},
      {"thumbnail a.trk b.png 128 x", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    // Usage that was asked for goes to standard output, where it can be piped; usage given as an
    // answer to a mistake goes to standard error.
    EXPECT_NE((c.usage_on_stdout ? result.out : result.err).find("usage: zandolo-track"),
              std::string::npos);
    if (c.usage_on_stdout) {
      EXPECT_EQ(result.err, "");
    }
  }
}

}  // namespace
