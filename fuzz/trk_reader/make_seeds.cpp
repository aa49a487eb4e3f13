// trk-reader-seeds DIR: writes the fuzzer's seed corpus, small files that between them reach
// every part of the reader: each feature, line layout, metadata key and trigger type, and the
// first bytes of each kind of failure.
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "zandolo/format_trk/reader.hpp"
#include "zandolo/format_trk/testing/trk_writer.hpp"

using zandolo::format_trk::testing::Endpoints;
using zandolo::format_trk::testing::TrkWriter;

namespace {

// Shared by every line the seeds add. All four values have an exact binary form, so storing them
// as doubles rounds nothing.
constexpr Endpoints ends{1.5, -2.0, 30.25, 4.0};
// One header string, names parted by semicolons. A seed that gives a line or song field belonging
// to a feature has to name that feature in its header.
constexpr std::string_view all_features =
    "6.1;SONGINFO;REDMULTIPLIER;SCENERYWIDTH;IGNORABLE_TRIGGER;ZEROSTART;REMOUNT";

// Returns the writer itself, not its bytes, so a caller can either finish with bytes() or append
// more: the metadata seed adds its entries and two raw bytes after these lines. The 6 passed to
// start equals the lines added below, four solid and two scenery; change both together.
TrkWriter every_layout(std::string_view features) {
  TrkWriter writer;
  writer.header(features)
      .song_info("tune.ogg\r\n-2.5e1")
      .start(10.0, -5.0, 6)
      .solid(0x01, 4, ends, {.trigger_flag = 0})
      .solid(0xE2, 2, ends, {.multiplier = 3, .trigger_flag = 1, .trigger_field = 12})
      .scenery(ends, 25)
      .solid(0x21, -1, ends, {.trigger_flag = 2})
      .solid(0x42, 2, ends, {.multiplier = 0, .trigger_flag = 0})
      .scenery(ends, 0, 0xE0);
  return writer;
}

}  // namespace

// Exit status is 2 for a wrong argument count, 1 for a file that could not be written and 0 once
// every seed is out.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: trk-reader-seeds DIR\n";
    return 2;
  }
  // Each name becomes a file name, so two equal names would leave only the later seed. The failing
  // seeds stop soon after the part that is meant to fail: huge_line_count declares 4,000,000,000
  // lines, which still fits 32 unsigned bits, and supplies none.
  std::vector<std::pair<std::string, std::vector<std::byte>>> seeds = {
      {"empty", TrkWriter{}.header().line_count(0).bytes()},
      {"plain_lines", TrkWriter{}
                          .header("6.1")
                          .line_count(3)
                          .solid(0x01, 1, ends)
                          .solid(0x82, 0, ends)
                          .scenery(ends)
                          .bytes()},
      {"every_layout", every_layout(all_features).bytes()},
      {"metadata",
       std::move(every_layout(all_features)
                     .meta({"GRAVITYWELLSIZE=5.5", "STARTZOOM=2", "XGRAVITY=inf", "YGRAVITY=-1e-3",
                            "BGCOLORR=255", "BGCOLORG=+0", "BGCOLORB=7", "LINECOLORR=1",
                            "LINECOLORG=2", "LINECOLORB=3", "FOO=1", "=",
                            "TRIGGERS=0:1.5:10:20&1:255:0:0:0:40:x&&2:1::2:3:4:5"})
                     .raw({0xDE, 0xAD}))
           .bytes()},
      {"bad_magic", TrkWriter{}.raw({0x54, 0x52, 0x4B, 0xF3, 0x01}).bytes()},
      {"bad_version", TrkWriter{}.magic().version(2).features("").bytes()},
      {"bad_song", TrkWriter{}.header("SONGINFO").song_info("a\r\nb\r\nc").line_count(0).bytes()},
      {"long_song_length",
       TrkWriter{}.header("SONGINFO").raw({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).bytes()},
      {"bad_line_kind", TrkWriter{}.header().line_count(2).raw({0x83}).bytes()},
      {"negative_trigger_field", TrkWriter{}
                                     .header("IGNORABLE_TRIGGER")
                                     .line_count(1)
                                     .solid(0x01, 1, ends, {.trigger_flag = 1, .trigger_field = -1})
                                     .bytes()},
      {"huge_line_count", TrkWriter{}.header().line_count(4'000'000'000u).bytes()},
      {"bad_meta_tag", TrkWriter{}.header().line_count(0).raw({0x4D, 0x45, 0x54, 0x00}).bytes()},
      {"bad_key_value", TrkWriter{}.header().line_count(0).meta({"A=B=C"}).bytes()},
      {"bad_triggers",
       TrkWriter{}.header().line_count(0).meta({"TRIGGERS=:::&3:1&0:1.5:10"}).bytes()},
      {"bad_utf8", TrkWriter{}.magic().version(1).u16(2).raw({0xC3, 0x28}).bytes()},
  };
  for (const auto& [name, bytes] : seeds) {
    // Opening truncates, so a second run into the same DIR replaces the seeds.
    std::ofstream out(std::string(argv[1]) + '/' + name + ".trk", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // DIR is not created here. A failed open leaves the stream in a failed state and the write
    // then does nothing, so this one test catches a missing DIR too.
    if (!out) {
      // The first failure ends the run; seeds already written stay in DIR.
      std::cerr << "trk-reader-seeds: cannot write " << name << '\n';
      return 1;
    }
  }
  return 0;
}
