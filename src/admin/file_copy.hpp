#pragma once
// Copying one file of a backup or restore: no link followed below the copy's root, only
// regular files read, each file flushed to the device, and replaced files swapped in whole.
#include "common/outcome.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace kv::admin {

namespace fs = std::filesystem;

// A file of a copy: `root` is taken as it is named (the configuration or the clerk chose
// it, links and all); below it, in `below`, no folder or file is ever reached through a
// symbolic link, whether the link was there before the copy began or put there during it,
// and only regular files are read. An empty `below` names the root itself.
struct TreeFile {
  fs::path root;
  fs::path below;
};

// Copies one file's bytes to `target` (creating its directories), flushed to the device
// before it returns.
Outcome copyFileContents(const TreeFile& source, const TreeFile& target);

// Copies into a temporary name beside `target` and renames it into place, so the target
// is always either its old content or the whole new one.
Outcome copy_into_place(const TreeFile& source, const TreeFile& target);

// Has `write` fill a new temporary file beside `target` (a read-write descriptor; `shown`
// is the target's path for errors), flushes it and renames it into place. The temporary
// file goes when any step fails.
Outcome write_into_place(const TreeFile& target,
                         const std::function<Outcome(int fd, const fs::path& shown)>& write);

// The failure texts of the copies: "<op> <path>: <reason>".
std::string os_error(std::string_view op, const fs::path& path, int err);
std::string fs_error(std::string_view op, const fs::path& path, const std::error_code& ec);

}  // namespace kv::admin
