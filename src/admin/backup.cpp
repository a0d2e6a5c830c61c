// The backup of the data root to a folder, and its restore from one.
#include "admin/backup.hpp"

#include "admin/copy_paths.hpp"
#include "admin/file_copy.hpp"
#include "admin/snapshot.hpp"
#include "common/log.hpp"
#include "ledger/schema.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

namespace kv::admin {

namespace {

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// Litestream's private state beside the database (PRM/.KELVANE.db-litestream: its copy of
// the log and the files it writes and renames there) is never copied either way: a copy
// is stale at once, and written back it would make Litestream resume from the wrong place.
bool litestream_state(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.starts_with('.') && name.ends_with("-litestream")) return true;
  }
  return false;
}

// Waits until every connection of `old` is back and closed (a statement still running
// on the old file must not see it replaced).
bool wait_released(std::weak_ptr<store::Database> old, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!old.expired()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The new handle goes in first: the columns are added through it like any other write.
void put_new_handle(const std::string& path, bool replicated,
                    std::span<const store::ColumnFact> columns) {
  std::string error;
  auto handle = store::Database::open(path, error, replicated);
  store::set_db(handle);
  store::Lease conn = handle->acquire();
  store::ensure_columns(conn, columns);
  ledger::ensure_server_tables(conn);
}

}  // namespace

WalkResult backup_tree(const ServerConfig& config, const fs::path& target,
                       const BackupEvents& events) {
  const fs::path root = config.root;
  const fs::path database = config.database_path();
  const fs::path wal = with_suffix(database, "-wal");
  const fs::path shm = with_suffix(database, "-shm");
  return walk_tree(
      root,
      [&](const fs::path& file) {
        if (same_path(file, wal) || same_path(file, shm)) return true;
        if (litestream_state(file.lexically_relative(root))) return true;
        const std::string relative = relative_text(file, root);
        if (!events.copying(relative)) return false;
        const TreeFile to{target, file.lexically_relative(root)};
        const Outcome copied = same_path(file, database) ? snapshot_database(database, to)
                                                         : copyFileContents({file, {}}, to);
        return copied || events.failed(relative, copied.error);
      },
      events.unreadable);
}

WalkResult restore_tree(const ServerConfig& config, const fs::path& source,
                        const std::function<void(const std::string& relative)>& restoring,
                        std::span<const store::ColumnFact> columns) {
  const fs::path root = config.root;
  const std::string path = config.database_path();
  const fs::path relative_db = fs::path(path).lexically_relative(root);
  WalkResult result;

  // Nothing is closed or replaced unless the source can stand in for the live data.
  if (Outcome refused = refused_copy_path(config, source); !refused) {
    result.error = std::move(refused.error);
    return result;
  }
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    result.error =
        fs_error("lstat", source, ec ? ec : std::make_error_code(std::errc::not_a_directory));
    return result;
  }
  // A backup holds no links; one in a source would copy whatever it points at into the
  // live tree, where the manuals are served to anyone.
  std::string link;
  walk_tree(
      source,
      [&](const fs::path& file) {
        if (!fs::is_symlink(fs::symlink_status(file, ec))) return true;
        link = file.string();
        return false;
      },
      [](const std::string&) { return true; });
  if (!link.empty()) {
    result.error = link + " is a symbolic link; a restore copies no links";
    return result;
  }
  if (Outcome checked = check_database(source / relative_db); !checked) {
    result.error = std::move(checked.error);
    return result;
  }

  // Requests now meet a closed handle; the old one goes once its last statement ends.
  std::string error;
  auto closed = store::Database::open(path, error);
  closed->close();
  std::shared_ptr<store::Database> old = store::db();
  store::set_db(closed);
  std::weak_ptr<store::Database> old_ref = old;
  if (old) old->close();
  old.reset();
  if (!wait_released(old_ref, std::chrono::seconds(30))) {
    put_new_handle(path, config.replicated, columns);
    result.error = "database still in use after 30s; nothing restored";
    return result;
  }

  bool wal_restored = false;
  result = walk_tree(
      source,
      [&](const fs::path& file) {
        const fs::path relative = file.lexically_relative(source);
        if (litestream_state(relative)) return true;
        restoring(relative.string());
        if (same_path(relative, with_suffix(relative_db, "-wal"))) wal_restored = true;
        // A link put into the source since it was checked fails here, unfollowed.
        if (Outcome copied = copy_into_place({source, relative}, {root / relative, {}}); !copied)
          logf(">> RESTORE ERROR: {} not restored: {}", relative.string(), copied.error);
        return true;
      },
      [](const std::string&) { return false; });
  // A log left from the old database would be replayed over the restored file.
  if (!wal_restored) {
    fs::remove(with_suffix(path, "-wal"), ec);
    fs::remove(with_suffix(path, "-shm"), ec);
  }
  put_new_handle(path, config.replicated, columns);
  return result;
}

}  // namespace kv::admin
