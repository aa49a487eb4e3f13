/*
 * Feeds a TrkWriter a seeded random track in file order: header, song, start, lines, then
 * metadata. The lines form one unbroken stroke of mixed kinds, and the ID of each solid line is
 * also kept in solid_ids, in the order written, beside the finished bytes. The same engine serves
 * every draw, so the order of the draws shapes the track.
 */
#include "track_generator.hpp"

#include <random>
#include <string>

#include "zandolo/format_trk/testing/trk_writer.hpp"

namespace zandolo::bench {

GeneratedTrack generate_track(std::size_t line_count, std::uint32_t seed) {
  using format_trk::testing::TrkWriter;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> step(-40.0, 40.0);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> jitter(-6, 6);

  GeneratedTrack track;
  TrkWriter writer;
  writer.header("REDMULTIPLIER;SCENERYWIDTH;6.1;SONGINFO;IGNORABLE_TRIGGER;ZEROSTART;REMOUNT")
      .song_info("night ride.ogg\r\n12.75")
      .start(0.0, -30.0, static_cast<std::uint32_t>(line_count));
  double x = 0.0, y = 0.0;
  std::int32_t next_id = 0;
  for (std::size_t i = 0; i < line_count; ++i) {
    // Riders draw in strokes: each line starts where the last one ended.
    const format_trk::testing::Endpoints ends{x, y, x + step(random), y + step(random) + 20.0};
    // Moved on before the kind is chosen, so scenery lines carry the stroke forward too.
    x = ends.x2;
    y = ends.y2;
    const int kind = percent(random);
    // 15 in 100 are scenery, which take no ID and leave next_id alone; 20 are acceleration lines
    // and 65 plain.
    if (kind < 15) {
      writer.scenery(ends, static_cast<std::uint8_t>(5 + percent(random) % 40));
      continue;
    }
    // IDs as an editor hands them out, shuffled a little by later edits, a few reused.
    std::int32_t id = next_id++ + jitter(random);
    // next_id has already advanced, so this lies 19 below the line's own number. Early on it is
    // negative, as is some jitter, and becomes 0.
    if (percent(random) == 0) id = next_id - 20;
    if (id < 0) id = 0;
    track.solid_ids.push_back(static_cast<std::uint32_t>(id));
    const bool acceleration = kind < 35;
    std::uint8_t flags = acceleration ? 0x02 : 0x01;
    // Below 10 sets 0x80, 90 to 94 sets 0x20, and 95 up sets both 0x20 and 0x40.
    const int shape = percent(random);
    if (shape < 10) flags |= 0x80;
    if (shape >= 90) flags |= 0x20;
    if (shape >= 95) flags |= 0x40;
    // One draw feeds three fields: 2 gives flag 1, field 20 and, on an acceleration line,
    // multiplier 3.
    const int trigger = percent(random);
    writer.solid(
        flags, id, ends,
        {.multiplier = acceleration ? std::optional<std::uint8_t>(1 + trigger % 3) : std::nullopt,
         .trigger_flag = static_cast<std::uint8_t>(trigger < 3 ? 1 : 0),
         .trigger_field = static_cast<std::int16_t>(trigger * 10)});
  }
  std::string triggers = "TRIGGERS=";
  for (int i = 0; i < 200; ++i) {
    triggers += i % 2 ? "0:1.5:" : "1:255:128:0:";
    triggers += std::to_string(i * 40) + ':' + std::to_string(i * 40 + 30) + '&';
  }
  writer.meta({"GRAVITYWELLSIZE=10.5", "STARTZOOM=4", "XGRAVITY=0", "YGRAVITY=0.175",
               "BGCOLORR=244", "BGCOLORG=245", "BGCOLORB=249", "LINECOLORR=0", "LINECOLORG=0",
               "LINECOLORB=0", triggers});
  track.bytes = std::move(writer).bytes();
  return track;
}

}  // namespace zandolo::bench
