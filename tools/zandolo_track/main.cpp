// zandolo-track: check, inspect, convert and render track files from scripts.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "zandolo/tool/commands.hpp"
#include "zandolo/track_io/write_file.hpp"

using namespace zandolo::tool;

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with an error the commands report, not a killed tool
  // that leaves a temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = exit_failed;
  try {
    status = run(std::vector<std::string_view>(argv + std::min(argc, 1), argv + argc));
  } catch (const std::bad_alloc&) {
    // Loading catches its own; this is what is left: summing up, formatting, painting.
    std::cerr << "zandolo-track: out of memory\n";
    return exit_failed;
  } catch (const std::length_error&) {
    std::cerr << "zandolo-track: out of memory\n";
    return exit_failed;
  } catch (const std::exception& error) {
    std::cerr << "zandolo-track: " << error.what() << '\n';
    return exit_failed;
  }
  // What stdio still holds goes out now, and a failure to close is a failed write too; a
  // standard output closed from the start (`>&-`) is fine for a command that printed nothing.
  if (std::fclose(stdout) != 0 && errno != EBADF && status == exit_ok) {
    std::cerr << "zandolo-track: cannot write standard output: "
              << zandolo::track_io::description(zandolo::track_io::io_error_kind_from_errno(errno))
              << '\n';
    return exit_failed;
  }
  return status;
}
