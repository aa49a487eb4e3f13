// json-dom-read FILE...: the whole-process baseline for `zandolo-track info` on a JSON track.
// Reads each file with read(2) into fresh memory and parses it with simdjson's DOM, then says
// how many elements its line lists hold.
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace {

bool read_file(const char* path, simdjson::padded_string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (ok) {
    text = simdjson::padded_string(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    ok = done == text.size();
  }
  ::close(fd);
  return ok;
}

std::size_t list_size(simdjson::dom::element root, const char* key) {
  simdjson::dom::array list;
  return root[key].get_array().get(list) == simdjson::SUCCESS ? list.size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: json-dom-read FILE...\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    simdjson::padded_string text;
    if (!read_file(argv[i], text)) {
      std::fprintf(stderr, "%s: cannot read\n", argv[i]);
      return 1;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (const auto error = parser.parse(text).get(root); error != simdjson::SUCCESS) {
      std::fprintf(stderr, "%s: %s\n", argv[i], simdjson::error_message(error));
      return 1;
    }
    std::printf("%s: %zu lines, %zu compact lines\n", argv[i], list_size(root, "lines"),
                list_size(root, "linesArray"));
  }
  return 0;
}
