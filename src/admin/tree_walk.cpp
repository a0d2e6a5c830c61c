// Walking a folder tree file by file.
#include "admin/tree_walk.hpp"

#include "admin/file_copy.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace kv::admin {

namespace {

// false when the walk must stop.
bool walk_dir(const fs::path& dir, const std::function<bool(const fs::path&)>& file,
              const std::function<bool(const std::string&)>& unreadable, WalkResult& result) {
  // Entries are collected first so they can be sorted by file name, which gives the same order on
  // every run whatever order the directory returns. An error part way through the listing abandons
  // this whole directory.
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (ec) {
    std::string error = fs_error("open", dir, ec);
    // If `unreadable` accepts the error, this directory is skipped and the walk goes on; otherwise
    // the error is stored and false unwinds every level above.
    if (unreadable(error)) return true;
    result.error = std::move(error);
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const fs::directory_entry& entry : entries) {
    // Links are not followed into directories: a link is a file of the tree.
    const bool is_dir = fs::is_directory(entry.symlink_status(ec));
    if (is_dir) {
      if (!walk_dir(entry.path(), file, unreadable, result)) return false;
    } else if (!file(entry.path())) {
      result.stopped = true;
      return false;
    }
  }
  return true;
}

}  // namespace

WalkResult walk_tree(const fs::path& root, const std::function<bool(const fs::path&)>& file,
                     const std::function<bool(const std::string&)>& unreadable) {
  WalkResult result;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(root, ec);
  // A root that is missing or cannot be examined goes to `unreadable`, just as an unreadable
  // directory does.
  if (ec || !fs::exists(status)) {
    std::string error = fs_error(
        "lstat", root, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    if (!unreadable(error)) result.error = std::move(error);
    return result;
  }
  // Here fs::status follows a link, unlike inside the tree, so a root that links to a directory is
  // walked; if status fails, the root is handed to `file` alone.
  if (!fs::is_directory(fs::status(root, ec))) {
    if (!file(root)) result.stopped = true;
    return result;
  }
  // The return value is not needed: `result` already holds the error or the stopped flag.
  walk_dir(root, file, unreadable, result);
  return result;
}

// lexically_relative works on the text alone, without touching the disk: /a/b/c.txt under /a gives
// b/c.txt.
std::string relative_text(const fs::path& file, const fs::path& root) {
  return file.lexically_relative(root).string();
}

}  // namespace kv::admin
