#pragma once

// Runs zandolo-track as a process, the way scripts use it, on files a test writes into a
// scratch folder of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zandolo::tool::testing {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A path as one shell word.
inline std::string shell_word(const fs::path& path) { return '\'' + path.string() + '\''; }

/// Bytes a test writer made, as the text the fixtures pass around.
inline std::string as_text(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/// Runs `shell` (a ulimit, say) and then the tool with `args` in one shell, its standard output
/// to `out` and its errors to `err`; `out` is read back unless it is a device.
inline Outcome run_tool(const std::string& args, const fs::path& out, const fs::path& err,
                        const std::string& shell = "") {
  const std::string command =
      shell + ZANDOLO_TRACK_BINARY + " " + args + " >" + shell_word(out) + " 2>" + shell_word(err);
  const int raw = std::system(command.c_str());
  const bool device = out.string().starts_with("/dev/");
  return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, device ? std::string() : slurp(out),
                 slurp(err)};
}

/// A folder of the test's own, removed with everything in it (write permission given back
/// first, for tests that take it away).
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (fs::temp_directory_path() / "zandolo-track-test-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  fs::path path_;
};

}  // namespace zandolo::tool::testing
