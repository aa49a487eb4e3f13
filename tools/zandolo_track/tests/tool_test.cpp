// Runs zandolo-track as a process on fixture files the tests write, as scripts would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/line_index.hpp"
#include "zandolo/canvas/rasteriser.hpp"
#include "zandolo/track_io/load.hpp"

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

class Tool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("zandolo-track-test-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  Outcome run(const std::string& args) {
    const std::string command = std::string(ZANDOLO_TRACK_BINARY) + " " + args + " >" +
                                (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
    const int raw = std::system(command.c_str());
    return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out"),
                   slurp(dir_ / "err")};
  }

  fs::path dir_;
};

// A .trk file with one acceleration line (id 7), one standard line (id 3) and a scenery line.
std::string small_trk(double x1 = 1.5) {
  std::string bytes = "TRK\xf2";
  auto put = [&](const void* data, std::size_t size) {
    bytes.append(static_cast<const char*>(data), size);
  };
  auto u8 = [&](std::uint8_t v) { put(&v, 1); };
  auto i32 = [&](std::int32_t v) { put(&v, 4); };
  auto f64 = [&](double v) { put(&v, 8); };
  const std::string features = "REDMULTIPLIER;SCENERYWIDTH";
  u8(1);
  const std::uint16_t length = features.size();
  put(&length, 2);
  bytes += features;
  f64(0.0);
  f64(-2.0);
  const std::uint32_t count = 3;
  put(&count, 4);
  u8(2);  // acceleration, multiplier 3
  u8(3);
  i32(7);
  for (double v : {x1, 0.0, 10.0, -0.0}) f64(v);
  u8(1 | 0x80);  // standard, flipped
  i32(3);
  for (double v : {0.1, 2.0, 1e300, 4.0}) f64(v);
  u8(0);  // scenery, width 2.5
  u8(25);
  for (double v : {-1.0, -1.0, 1.0, 1.0}) f64(v);
  return bytes;
}

TEST_F(Tool, DumpWritesTheFixedDocument) {
  const auto path = write("small.trk", small_trk());
  const Outcome result = run("dump " + path.string());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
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
  EXPECT_NE(result.out.find("[\"NaN\",0,10,-0,10,3,"), std::string::npos) << result.out;
}

TEST_F(Tool, DumpOfAJsonTrackKeepsTextsLayersAndRiders) {
  const auto path = write("small.json", R"({"version":"6.1","label":"Hill \"A\"","creator":"me",
    "duration":40,
    "layers":[{"id":1,"name":"#ff0080Ground","visible":true,"folderId":4},
              {"id":4,"name":"Folder","visible":false,"editable":true,"size":1}],
    "riders":[{"startPosition":{"x":1,"y":2},"startVelocity":{"x":0,"y":0},"remountable":true}],
    "linesArray":[[2,5,0,0,1,1]]})");
  const Outcome result = run("dump " + path.string());
  ASSERT_EQ(result.status, 0) << result.err;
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
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.want);
  }
}

TEST_F(Tool, InfoSummarisesEachFileAndFailsIfAnyFailed) {
  const auto good = write("small.trk", small_trk());
  const Outcome result = run("info " + good.string() + " " + (dir_ / "gone.json").string());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("  lines:        1 standard, 1 acceleration, 1 scenery\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  bounds:       x -1 to 1e+300, y -1 to 4\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("gone.json: IO error occurred on load: entity not found\n"),
            std::string::npos)
      << result.err;
}

// The pixels of an RGB PNG file, packed as the canvas packs them; empty when it cannot be read.
std::vector<std::uint32_t> png_pixels(const fs::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint32_t> pixels(std::size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = int(image.width), height = int(image.height);
  return pixels;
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
  const auto loaded = zandolo::track_io::load_track_file(track.string());
  ASSERT_TRUE(loaded);
  const zandolo::canvas::LineIndex index(loaded->track);
  const auto camera = zandolo::canvas::fit(index, 160, 120);
  for (const bool hairlines : {false, true}) {
    SCOPED_TRACE(hairlines);
    const fs::path png = dir_ / (hairlines ? "thin.png" : "plain.png");
    const Outcome result = run("render " + track.string() + " -o " + png.string() +
                               " --fit --size 160x120" + (hairlines ? " --hairlines" : ""));
    ASSERT_EQ(result.status, 0) << result.err;
    int width = 0, height = 0;
    const auto pixels = png_pixels(png, width, height);
    ASSERT_EQ(width, 160);
    ASSERT_EQ(height, 120);
    zandolo::canvas::View view{camera.position, camera.zoom, 160, 120};
    view.hairlines = hairlines;
    const auto want = zandolo::canvas::render_frame(index, view);
    int differing = 0, strong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        differing += pixels[std::size_t(y) * width + x] != want.pixel(x, y);
        strong += zandolo::canvas::red(want.pixel(x, y)) < 128;  // more line than white
      }
    }
    EXPECT_EQ(differing, 0);
    if (hairlines) {
      EXPECT_GT(strong, 200);
    } else {
      EXPECT_EQ(strong, 0);
    }
  }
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
  const Case cases[] = {
      {"", 2, false},         {"frobnicate x", 2, false}, {"dump", 2, false},
      {"dump a b", 2, false}, {"info", 2, false},         {"--help", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE((c.usage_on_stdout ? result.out : result.err).find("usage: zandolo-track"),
              std::string::npos);
    if (c.usage_on_stdout) {
      EXPECT_EQ(result.err, "");
    }
  }
}

}  // namespace
