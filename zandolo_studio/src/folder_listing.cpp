/*
 * Lists one folder as rows for a file chooser and does the path arithmetic around it. The scan
 * leaves out names that start with a dot and files that fail the track or extension test, then
 * puts folders before files in an order that ignores case. A folder that cannot be opened comes
 * back as text in the listing, not as an exception. The path helpers work on the text alone,
 * except that a relative path is completed from the current directory.
 */
#include "zandolo/studio/folder_listing.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "zandolo/studio/application_view.hpp"

namespace zandolo::studio {

namespace fs = std::filesystem;

FolderListing list_folder(std::string folder, std::string_view extension) {
  FolderListing listing{std::move(folder), {}, {}};
  // ".." stays, so a user can always climb out of a folder that is gone or closed to them.
  if (listing.folder != "/") listing.entries.push_back({"..", true});
  std::error_code error;
  fs::directory_iterator it(listing.folder, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) {
      listing.problem = "This folder no longer exists.";
    } else {
      listing.problem.append("This folder cannot be read: ").append(error.message()).append(".");
    }
    return listing;
  }
  std::vector<FolderEntry> found;
  // Appended, not "." + ...: g++ 12 warns falsely (-Wrestrict) on a literal plus a temporary.
  std::string wanted_end;
  if (!extension.empty()) wanted_end.append(".").append(extension);
  // A failure to advance ends the scan, and the rows found up to then are still listed.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string name = it->path().filename().native();
    if (name.starts_with('.')) continue;  // hidden
    // Kept apart from the loop's error: an entry whose type cannot be read counts as no folder,
    // and the scan goes on.
    std::error_code type_error;
    if (it->is_directory(type_error)) {
      found.push_back({std::move(name), true});
    } else if (is_track_name(name) && (wanted_end.empty() || name.ends_with(wanted_end))) {
      // The loader goes by the exact extension, so the list does too.
      found.push_back({std::move(name), false});
    }
  }
  const auto folded = [](const std::string& s) {
    std::string out = s;
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // Each name is folded once and the sort moves only key and index pairs. The comparison still
  // reads found, so its entries may be moved out only after the sort.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) keys.emplace_back(folded(found[i].name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const FolderEntry& x = found[a.second];
    const FolderEntry& y = found[b.second];
    if (x.folder != y.folder) return x.folder;
    // Names that differ only in case fold to the same key, so the raw name decides: "Ab" comes
    // before "ab".
    return a.first != b.first ? a.first < b.first : x.name < y.name;
  });
  listing.entries.reserve(listing.entries.size() + found.size());
  for (const auto& key : keys) listing.entries.push_back(std::move(found[key.second]));
  return listing;
}

// "/a/b/" gives "/a". Both "/a" and a name without a slash give "/", so climbing ends at the root.
std::string parent_folder(std::string_view folder) {
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(folder.substr(0, slash));
}

std::string joined_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  return path.append(name);
}

// "/a/./b/../c/" becomes "/a/c" without looking at the disk, so symbolic links are not resolved. A
// lone "/" keeps its slash.
std::string normal_path(std::string path) {
  fs::path p(std::move(path));
  if (p.is_relative()) {
    std::error_code error;
    p = fs::current_path(error) / p;
  }
  std::string out = p.lexically_normal().native();
  if (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

}  // namespace zandolo::studio
