// Where a backup may be written and a restore read from.
#include "admin/copy_paths.hpp"

#include "common/paths.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace kv::admin {

namespace fs = std::filesystem;

namespace {

Outcome overlap(const fs::path& given, const fs::path& real, std::string_view what,
                const std::string& tree) {
  if (tree.empty()) return {};
  const fs::path other = resolved(tree);
  if (!path_within(real, other) && !path_within(other, real)) return {};
  return Outcome::failure(fmt::format("{} overlaps the {} {}; choose a directory outside it",
                                      given.string(), what, other.string()));
}

}  // namespace

Outcome refused_copy_path(const ServerConfig& config, const fs::path& path) {
  // A path from a taken-over store ("E:\D3BACKUP") is relative here: it would land in the
  // working directory, often the web root.
  if (!path.is_absolute()) {
    return Outcome::failure(
        fmt::format("{} is not an absolute path; give the full path of a directory, such as "
                    "/mnt/kelvane-backup",
                    path.string()));
  }
  const fs::path real = resolved(path);
  if (Outcome o = overlap(path, real, "data root", config.root); !o) return o;
  return overlap(path, real, "web root", config.web_root);
}

std::string default_backup_target(const ServerConfig& config) {
  if (config.root.empty()) return {};
  const fs::path root = resolved(config.root);
  const fs::path target = root.parent_path() / (root.filename().string() + "-BACKUP");
  return refused_copy_path(config, target) ? target.string() : std::string();
}

}  // namespace kv::admin
