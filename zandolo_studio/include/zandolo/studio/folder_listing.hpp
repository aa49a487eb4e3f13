#pragma once

#include <string>
#include <string_view>
#include <vector>

/// What the Working Directory panel lists, decided without a window: the folder's subfolders
/// and the tracks the loader takes. Paths are raw bytes, as the system gave them.
namespace zandolo::studio {

struct FolderEntry {
  std::string name;  ///< raw bytes; ".." for the folder above
  bool folder = false;
  bool operator==(const FolderEntry&) const = default;
};

struct FolderListing {
  std::string folder;
  std::vector<FolderEntry> entries;
  std::string problem;  ///< why only ".." is listed: the folder is gone or unreadable
};

/// ".." first (except at "/"), then the subfolders, then the files whose names end exactly in
/// ".trk" or ".json" (only "." + `extension` when one is given), each group by name without
/// regard to case; names starting with "." are left out, as file managers do. Blocking: it
/// reads the folder.
[[nodiscard]] FolderListing list_folder(std::string folder, std::string_view extension = {});

/// The folder above `folder` (absolute); "/" stays "/".
[[nodiscard]] std::string parent_folder(std::string_view folder);
/// `name` inside `folder`.
[[nodiscard]] std::string joined_path(std::string_view folder, std::string_view name);
/// Absolute (a relative path counts from the current folder) and without "." or ".." parts.
[[nodiscard]] std::string normal_path(std::string path);

}  // namespace zandolo::studio
