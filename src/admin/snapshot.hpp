#pragma once
// The live database's own copies: a consistent snapshot for a backup, the check of a
// database a restore brings, and the checkpoint before a timed backup.
#include "admin/file_copy.hpp"
#include "common/config.hpp"
#include "common/outcome.hpp"

namespace kv::admin {

// Copies the live log into the database file as far as no reader needs it, without
// holding up the process's writers.
void checkpoint_live(const ServerConfig& config);

// The live database as one consistent snapshot, flushed, then renamed into place.
Outcome snapshot_database(const fs::path& live_file, const TreeFile& target);

// Success when `file` is a database SQLite can read whole; otherwise why not.
Outcome check_database(const fs::path& file);

}  // namespace kv::admin
