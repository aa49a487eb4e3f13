/*
 * Builds a track as JSON text in one string, front to back: settings, layers, riders and triggers
 * first, then the lines. One seeded random engine drives the whole run, so the order of the draws
 * is part of the result, and adding or moving one changes the rest of the track. IDs are drawn
 * before any line. No draw depends on the line form, so both forms describe the same lines and
 * differ only in how each is spelled.
 */
#include "track_generator.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace zandolo::bench {

namespace {

void append_number(std::string& out, double value) {
  // A double in shortest form needs at most 24 characters, so 32 always suffice and the error code
  // goes unchecked.
  char buffer[32];
  // Shortest round trip, as a browser's number-to-text gives it.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_integer(std::string& out, std::int64_t value) { out += std::to_string(value); }

struct Line {
  int type;  // 0 standard, 1 acceleration, 2 scenery
  std::uint32_t id;
  double x1, y1, x2, y2;
  bool flipped, left, right;
  int multiplier;
};

}  // namespace

std::string generate_track(std::size_t line_count, LineForm form, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> coordinate(-20000.0, 20000.0);
  std::uniform_real_distribution<double> step(-60.0, 60.0);
  std::uniform_int_distribution<int> percent(0, 99);

  // IDs as an editor leaves them: ascending as drawn, reordered locally, a few given twice.
  std::vector<std::uint32_t> ids(line_count);
  std::iota(ids.begin(), ids.end(), 1u);
  // About 30% of the whole blocks of 64 are shuffled within themselves; a shorter tail keeps its
  // order. With 100 lines only the first 64 IDs can move.
  for (std::size_t i = 0; i + 64 <= ids.size(); i += 64) {
    if (percent(random) < 30)
      std::shuffle(ids.begin() + static_cast<std::ptrdiff_t>(i),
                   ids.begin() + static_cast<std::ptrdiff_t>(i + 64), random);
  }
  // Runs upwards, so a repeat can be copied again: two hits in a row give three equal IDs.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    if (percent(random) == 0) ids[i] = ids[i - 1];
  }

  std::string out;
  out.reserve(line_count * (form == LineForm::Objects ? 190 : 100) + 4096);
  out +=
      R"({"label":"Generated hill","creator":"bench","description":"a long ride","duration":2400,)";
  out += R"("version":"6.2","startPosition":{"x":0,"y":0},"startZoom":2,"zeroStart":false,)";
  out += R"("xGravity":0,"yGravity":1,"gravityWellSize":10,"bgR":244,"bgG":245,"bgB":249,)";
  out += R"("lineR":0,"lineG":0,"lineB":0,)";
  out += R"("layers":[{"id":0,"type":0,"name":"#000000Base","visible":true,"editable":true},)";
  out += R"({"id":1,"type":1,"name":"Scenery","visible":true,"editable":true,"size":4},)";
  for (int i = 2; i < 10; ++i) {
    // Odd layers go in folder 1, even ones get -1. Every entry ends in a comma, and the last comma
    // is then overwritten by the closing bracket, which relies on the list not being empty.
    out += R"({"id":)" + std::to_string(i) + R"(,"type":0,"name":"#+f2080Layer )" +
           std::to_string(i) + R"(","visible":true,"editable":false,"folderId":)" +
           (i % 2 ? "1" : "-1") + "},";
  }
  out.back() = ']';
  out += R"(,"riders":[)";
  for (int i = 0; i < 3; ++i) {
    out += R"({"startPosition":{"x":)" + std::to_string(i * 10) +
           R"(,"y":0},"startVelocity":{"x":0.4,"y":0},)";
    // The first rider spells the flag as true, the others as the number 1, so a reader meets both.
    out += R"("startAngle":0,"remountable":)" + std::string(i == 0 ? "true" : "1") + "},";
  }
  out.back() = ']';
  out += R"(,"triggers":[{"ID":1,"zoom":true,"target":2,"frames":40}],"gameTriggers":[)";
  for (int i = 0; i < 100; ++i) {
    out += R"({"triggerType":)" + std::to_string(i % 3) + R"(,"start":)" + std::to_string(i * 40) +
           R"(,"end":)" + std::to_string(i * 40 + 40) +
           R"(,"zoomTarget":1.5,"backgroundred":244,)" +
           R"("backgroundgreen":245,"backgroundblue":249,"lineRed":0,"lineGreen":0,"lineBlue":0},)";
  }
  out.back() = ']';
  out += form == LineForm::Objects ? R"(,"lines":[)" : R"(,"linesArray":[)";

  // The pen position, carried from line to line so that each starts where the last one ended
  // unless a new stroke moves it.
  double x = 0.0, y = 0.0;
  for (std::size_t i = 0; i < line_count; ++i) {
    Line line{};
    const int kind = percent(random);
    // Of 100 equally likely values, 0 to 59 give standard, 60 to 74 acceleration and 75 to 99
    // scenery.
    line.type = kind < 60 ? 0 : kind < 75 ? 1 : 2;
    line.id = ids[i];
    if (percent(random) < 2) {  // a new stroke somewhere else
      x = coordinate(random);
      y = coordinate(random);
    }
    line.x1 = x;
    line.y1 = y;
    x += step(random);
    y += step(random);
    if (percent(random) < 30) {  // snapped points come out short
      // The casts cut towards zero: x 12.37 becomes 12.3 and y -7.8 becomes -7. The next line
      // starts from the snapped point too.
      x = static_cast<double>(static_cast<std::int64_t>(x * 10)) / 10;
      y = static_cast<double>(static_cast<std::int64_t>(y));
    }
    line.x2 = x;
    line.y2 = y;
    // Drawn for scenery lines as well, although neither form writes these fields for them.
    line.flipped = percent(random) < 20;
    line.left = percent(random) < 10;
    line.right = percent(random) < 10;
    line.multiplier = 1 + percent(random) % 3;

    if (form == LineForm::Objects) {
      out += R"({"id":)";
      append_integer(out, line.id);
      out += R"(,"type":)";
      append_integer(out, line.type);
      out += R"(,"x1":)";
      append_number(out, line.x1);
      out += R"(,"y1":)";
      append_number(out, line.y1);
      out += R"(,"x2":)";
      append_number(out, line.x2);
      out += R"(,"y2":)";
      append_number(out, line.y2);
      if (line.type == 2) {
        out += R"(,"width":1})";
      } else {
        out += line.flipped ? R"(,"flipped":true)" : R"(,"flipped":false)";
        out += line.left ? R"(,"leftExtended":true)" : R"(,"leftExtended":false)";
        out += line.right ? R"(,"rightExtended":true)" : R"(,"rightExtended":false)";
        if (line.type == 1) {
          out += R"(,"multiplier":)";
          append_integer(out, line.multiplier);
        }
        out += '}';
      }
    } else {
      out += '[';
      append_integer(out, line.type);
      out += ',';
      append_integer(out, line.id);
      for (const double v : {line.x1, line.y1, line.x2, line.y2}) {
        out += ',';
        append_number(out, v);
      }
      if (line.type != 2) {
        out += ',';
        // Both extensions share one number: left adds 1 and right adds 2, so a line extended at
        // both ends gets 3.
        append_integer(out, (line.left ? 1 : 0) | (line.right ? 2 : 0));
        out += line.flipped ? ",true" : ",false";
        // A multiplier of 1 is left out here, while the object form writes it. The two nulls hold
        // the places before it, so it is always the eleventh value.
        if (line.type == 1 && line.multiplier > 1) {
          out += ",null,null,";
          append_integer(out, line.multiplier);
        }
      }
      out += ']';
    }
    out += ',';
  }
  // Drops the comma after the last line; with no lines the last character is the opening bracket,
  // which must stay.
  if (line_count > 0) out.pop_back();
  out += "]}";
  return out;
}

}  // namespace zandolo::bench
