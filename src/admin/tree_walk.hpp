#pragma once
// Walking a folder tree file by file, in a fixed order, for the backup and the restore.
#include <filesystem>
#include <functional>
#include <string>

namespace kv::admin {

// Visits every file under `root` depth first, each directory's entries in lexical order
// of their names; directories themselves are not visited, and a link is a file of the
// tree. A directory that cannot be read is handed to `unreadable`, which returns false
// to stop the walk there. `file` returns false to stop the walk too (the client went away).
struct WalkResult {
  std::string error;     // the unreadable entry's error, when it stopped the walk
  bool stopped = false;  // by `file`
};
WalkResult walk_tree(const std::filesystem::path& root,
                     const std::function<bool(const std::filesystem::path&)>& file,
                     const std::function<bool(const std::string&)>& unreadable);

// A file's path relative to `root`, with the platform's separator.
std::string relative_text(const std::filesystem::path& file, const std::filesystem::path& root);

}  // namespace kv::admin
