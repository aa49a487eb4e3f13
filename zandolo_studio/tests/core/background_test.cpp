// Background jobs and the working directory's listing, without a window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zandolo/studio/folder_listing.hpp"
#include "zandolo/studio/guarded_job.hpp"

using namespace zandolo::studio;
namespace fs = std::filesystem;

namespace {

using Outcome = std::optional<std::string>;  // the job's answer, or nothing for "failed"

struct Job {
  int throws = 0;  // 0: answers, 1: out of memory, 2: a runtime error, 3: not even an exception
  Outcome operator()() const {
    if (throws == 1) throw std::bad_alloc();
    if (throws == 2) throw std::runtime_error("broken");
    // An int is not derived from std::exception, so a handler for that base class would miss it;
    // this case is answered only if the guard catches everything.
    if (throws == 3) throw 42;
    return "done";
  }
};

class Folder {
 public:
  Folder() {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable std::string
    // and not a literal. The pointer it returns points into that buffer, and path_ copies the text
    // before the string goes.
    std::string name = (fs::temp_directory_path() / "zandolo-listing-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  // Both calls take an error_code, so a failed clean-up cannot throw out of the destructor. The
  // owner's rights come back first because removing entries needs write and search permission on
  // the folder holding them.
  ~Folder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] std::string path() const { return path_.string(); }
  void file(const std::string& name) const { std::ofstream(path_ / name) << "x"; }
  void folder(const std::string& name) const { fs::create_directory(path_ / name); }

 private:
  fs::path path_;
};

// Flattens a listing to bare names, with a trailing slash on folders, so that one vector
// comparison checks order, kind and completeness together.
std::vector<std::string> names(const FolderListing& listing) {
  std::vector<std::string> out;
  for (const FolderEntry& entry : listing.entries)
    out.push_back(entry.name + (entry.folder ? "/" : ""));
  return out;
}

}  // namespace

// Whatever a job throws comes back as its own failed answer, with the reason.
TEST(GuardedJob, TurnsEveryExceptionIntoAFailedResult) {
  std::optional<JobFailure> seen;
  // Notes the reason on the side, then supplies the empty Outcome that guarded is expected to hand
  // back.
  const auto failed = [&](JobFailure why) {
    seen = why;
    return Outcome{};
  };
  const struct {
    int throws;
    Outcome answer;
    std::optional<JobFailure> why;
  } cases[] = {
      {0, "done", std::nullopt},
      {1, std::nullopt, JobFailure::OutOfMemory},
      {2, std::nullopt, JobFailure::Other},
      {3, std::nullopt, JobFailure::Other},
  };
  for (const auto& c : cases) {
    // Without this a reason left by the previous row could pass for this row's own.
    seen.reset();
    EXPECT_EQ(guarded(Job{c.throws}, failed), c.answer) << c.throws;
    EXPECT_EQ(seen, c.why) << c.throws;
  }
  EXPECT_EQ(failure_text(JobFailure::OutOfMemory), "out of memory");
}

// Folders first, then the tracks the loader takes, each by name without regard to case;
// hidden names and other files are left out; ".." always leads, except at the root.
TEST(FolderListing, ListsFoldersThenTracksByName) {
  Folder dir;
  for (const char* name :
       {"b.trk", "A.json", "c.TRK", "d.json.bak", ".hidden.trk", "e.png", "track.trk~", "Zeta.trk"})
    dir.file(name);
  for (const char* name : {"sub", "Alpha", ".git"}) dir.folder(name);
  const FolderListing listing = list_folder(dir.path());
  EXPECT_EQ(listing.folder, dir.path());
  EXPECT_EQ(listing.problem, "");
  // Order ignores case but the extension does not: c.TRK is left out, while b.trk comes before
  // Zeta.trk, which plain byte order would reverse.
  EXPECT_EQ(names(listing),
            (std::vector<std::string>{"../", "Alpha/", "sub/", "A.json", "b.trk", "Zeta.trk"}));
  // The second argument narrows the files to one extension, so A.json drops out and the folders
  // stay.
  EXPECT_EQ(names(list_folder(dir.path(), "trk")),
            (std::vector<std::string>{"../", "Alpha/", "sub/", "b.trk", "Zeta.trk"}));
  const FolderListing root = list_folder("/");
  // The emptiness check comes first because front() on an empty vector is undefined.
  EXPECT_TRUE(root.entries.empty() || root.entries.front().name != "..");
}

TEST(FolderListing, AMissingOrClosedFolderSaysWhy) {
  Folder dir;
  const FolderListing gone = list_folder(dir.path() + "/gone");
  // Even a failed listing offers the way up.
  EXPECT_EQ(names(gone), std::vector<std::string>{"../"});
  EXPECT_EQ(gone.problem, "This folder no longer exists.");
  if (::geteuid() != 0) {  // root reads any folder
    dir.folder("closed");
    fs::permissions(dir.path() + "/closed", fs::perms::none);
    const FolderListing closed = list_folder(dir.path() + "/closed");
    EXPECT_EQ(names(closed), std::vector<std::string>{"../"});
    EXPECT_TRUE(closed.problem.starts_with("This folder cannot be read: ")) << closed.problem;
  }
}

TEST(FolderListing, PathHelpers) {
  EXPECT_EQ(parent_folder("/home/a/tracks"), "/home/a");
  EXPECT_EQ(parent_folder("/home/a/tracks//"), "/home/a");
  EXPECT_EQ(parent_folder("/home"), "/");
  // The root is its own parent, so going up repeatedly ends there.
  EXPECT_EQ(parent_folder("/"), "/");
  EXPECT_EQ(joined_path("/home/a", "x.trk"), "/home/a/x.trk");
  EXPECT_EQ(joined_path("/", "x.trk"), "/x.trk");
  EXPECT_EQ(normal_path("/home/a/../b/./c/"), "/home/b/c");
  // A relative path is anchored at the process's working directory, so the expected value is
  // worked out at run time.
  EXPECT_EQ(normal_path("x/y"), (fs::current_path() / "x/y").string());
}
