#pragma once
// Where a backup may be written and a restore read from.
#include "common/config.hpp"
#include "common/outcome.hpp"

#include <filesystem>
#include <string>

namespace kv::admin {

// Fails with the reason when `path` may not be the target of a backup or the source of a
// restore: it must be absolute, and neither hold nor lie inside the data root or the web
// root (after links are resolved), so a copy never overwrites the live database or lands
// where the static file server would hand it to anyone.
Outcome refused_copy_path(const ServerConfig& config, const std::filesystem::path& path);

// The folder a backup goes to when the store has named none that works on this machine:
// beside the data root, named after it ("/srv/kelvane/D3" -> "/srv/kelvane/D3-BACKUP");
// empty when even that would be refused.
std::string default_backup_target(const ServerConfig& config);

}  // namespace kv::admin
