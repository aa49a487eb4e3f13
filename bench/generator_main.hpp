#pragma once

// The command line the benchmark generators share: `NAME OUT [LINES]`, `--help`, and one line
// on standard error when the output cannot be written.
#include <charconv>
#include <cstddef>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "zandolo/track_io/write_file.hpp"

namespace zandolo::bench {

/// Runs a generator: `write(out, lines)` gives the error kind when writing failed.
template <class Write>
int generator_main(int argc, char** argv, std::string_view name, std::string_view usage,
                   Write write) {
  const std::span<char*> args(argv + 1, argc > 0 ? argc - 1 : 0);
  const auto is = [&](std::size_t i, std::string_view text) { return args[i] == text; };
  if (args.size() == 1 && (is(0, "--help") || is(0, "-h"))) {
    std::cout << usage;
    return 0;
  }
  std::size_t lines = 1'000'000;
  bool fine = (args.size() == 1 || args.size() == 2) && args[0][0] != '-';
  if (fine && args.size() == 2) {
    const std::string_view text = args[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lines);
    fine = error == std::errc{} && end == text.data() + text.size();
  }
  if (!fine) {
    std::cerr << usage;
    return 2;
  }
  std::string failed_path;
  if (const auto wrote = write(std::string(args[0]), lines, failed_path); !wrote) {
    std::cerr << name << ": cannot write " << failed_path << ": "
              << track_io::description(wrote.error()) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace zandolo::bench
