#pragma once
// Copying the data root file by file: the backup to a folder and the restore from one. The
// live database is never copied byte by byte: its backup is a snapshot.
#include "admin/tree_walk.hpp"
#include "common/config.hpp"
#include "store/columns.hpp"

#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace kv::admin {

namespace fs = std::filesystem;

// What a backup reports as it goes; every function returns false to stop.
struct BackupEvents {
  std::function<bool(const std::string& relative)> copying;
  std::function<bool(const std::string& relative, const std::string& error)> failed;
  // A folder of the data root that could not be read: false stops the walk there (on
  // demand), true passes over it (timed).
  std::function<bool(const std::string& error)> unreadable;
};
// Copies the data root to `target`: the database as a consistent snapshot written into
// a temporary name and renamed; its live -wal and -shm not at all (the snapshot needs
// neither); every other file with copyFileContents.
WalkResult backup_tree(const ServerConfig& config, const fs::path& target,
                       const BackupEvents& events);

// Copies the backup at `source` over the data root. Before the live handle is touched the
// source must hold a readable database and no symbolic link; otherwise nothing changes.
// `restoring` is told each file (its return value is ignored: a restore always runs to
// the end, so the tree is never left half old and half new). The process's handle is
// closed before the first file and a new one, with `columns` added, is in place when this
// returns.
WalkResult restore_tree(const ServerConfig& config, const fs::path& source,
                        const std::function<void(const std::string& relative)>& restoring,
                        std::span<const store::ColumnFact> columns);

}  // namespace kv::admin
