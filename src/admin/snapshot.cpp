// The live database's snapshot, a restored database's check, and the live checkpoint.
#include "admin/snapshot.hpp"

#include "admin/sql.hpp"
#include "store/row_reader.hpp"
#include "store/vfs.hpp"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace kv::admin {

namespace {

// A connection of the backup's own to a database file, outside the handle's pool: what it
// runs only reads that database (a snapshot into another file, a passive checkpoint), so
// it never queues the process's writers behind it as a pooled writing statement would.
class FileConnection {
 public:
  FileConnection(const std::string& file, int flags, const char* vfs = nullptr) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, vfs);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      error_ = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
      return;
    }
    sqlite3_busy_timeout(raw, 5000);
  }
  sqlite3* get() const { return db_.get(); }
  const std::string& error() const { return error_; }
  // Runs one statement with text parameters; its first column of the first row, or
  // nullopt with error() set.
  std::optional<std::string> run(const store::Statement& st) {
    if (!error_.empty()) return std::nullopt;
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_.get(), st.sql.c_str(), -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    int i = 0;
    for (const store::Param& p : st.params) {
      if (const auto* text = std::get_if<std::string>(&p))
        sqlite3_bind_text(raw, ++i, text->c_str(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
    }
    std::string first;
    int rc = raw != nullptr ? sqlite3_step(raw) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      first = text != nullptr ? text : "";
      while (rc == SQLITE_ROW) rc = sqlite3_step(raw);
    }
    if (rc != SQLITE_DONE) {
      error_ = sqlite3_errmsg(db_.get());
      return std::nullopt;
    }
    return first;
  }

 private:
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, sqlite3_close_v2};
  std::string error_;
};

// The snapshot is written a megabyte at a time, with a pause between steps, and flushed
// every few megabytes: written in one go, a copy of a large database filled the page
// cache with hundreds of megabytes whose writeback the writers' log syncs then queued
// behind (0.5-0.7 s stalls on a 250 MB file).
constexpr std::int64_t kSnapshotStepBytes = 1 << 20;
constexpr std::int64_t kSnapshotFlushBytes = 8 << 20;
constexpr auto kSnapshotPause = std::chrono::milliseconds(2);

// Writes the live database as it stands at one moment into `fd`: a read transaction of
// its own holds that moment for every step (writers go on in the log beside it), and
// SQLite writes through the descriptor alone, never through a path.
Outcome write_snapshot(const fs::path& live_file, int fd) {
  const char* vfs = store::descriptor_vfs();
  if (vfs == nullptr) return Outcome::failure("the snapshot's file layer could not be registered");
  FileConnection live(live_file.string(), SQLITE_OPEN_READWRITE);
  FileConnection copy(store::descriptor_file_name(fd), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      vfs);
  if (!copy.run(sql::journal_off()) || !copy.run(sql::sync_off()))
    return Outcome::failure(copy.error());
  std::optional<std::string> page_size = live.run(sql::page_size());
  if (!page_size || !live.run(sql::begin()) || !live.run(sql::read_schema()))
    return Outcome::failure(live.error());
  const int step_pages =
      static_cast<int>(std::max<std::int64_t>(1, kSnapshotStepBytes / std::stoll(*page_size)));
  const int flush_steps = static_cast<int>(kSnapshotFlushBytes / kSnapshotStepBytes);

  std::unique_ptr<sqlite3_backup, int (*)(sqlite3_backup*)> backup(
      sqlite3_backup_init(copy.get(), "main", live.get(), "main"), sqlite3_backup_finish);
  if (!backup) return Outcome::failure(sqlite3_errmsg(copy.get()));
  for (int step = 1;; ++step) {
    const int rc = sqlite3_backup_step(backup.get(), step_pages);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_OK) return Outcome::failure(sqlite3_errstr(rc));
    if (step % flush_steps == 0 && ::fdatasync(fd) != 0)
      return Outcome::failure(std::strerror(errno));
    std::this_thread::sleep_for(kSnapshotPause);
  }
  if (const int rc = sqlite3_backup_finish(backup.release()); rc != SQLITE_OK)
    return Outcome::failure(sqlite3_errstr(rc));
  // The copy keeps the live file's write-ahead-log format, which would grow a -wal and a
  // -shm beside it as soon as anything reads it (a restore's check among them); marked as
  // a rollback-journal file (header bytes 18 and 19) it stays one file, and a server that
  // opens it turns it back to WAL.
  static constexpr unsigned char kRollbackJournal[] = {1, 1};
  if (::pwrite(fd, kRollbackJournal, sizeof kRollbackJournal, 18) != sizeof kRollbackJournal)
    return Outcome::failure(std::strerror(errno));
  return {};
}

}  // namespace

void checkpoint_live(const ServerConfig& config) {
  FileConnection live(config.database_path(), SQLITE_OPEN_READWRITE);
  // A passive checkpoint that fails leaves the log for the next one: the snapshot reads
  // through it either way.
  (void)live.run(sql::checkpoint());
}

Outcome snapshot_database(const fs::path& live_file, const TreeFile& target) {
  return write_into_place(target, [&](int fd, const fs::path& shown) {
    Outcome written = write_snapshot(live_file, fd);
    if (written && ::fsync(fd) != 0) written = Outcome::failure(os_error("sync", shown, errno));
    if (!written) written.error = shown.string() + ": " + written.error;
    return written;
  });
}

Outcome check_database(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return Outcome::failure(fs_error("stat", file, ec));
  if (size == 0) return Outcome::failure(file.string() + ": empty database file");
  FileConnection backup(file, SQLITE_OPEN_READONLY);
  const std::optional<std::string> result = backup.run({sql::quick_check(), {}});
  if (!result) return Outcome::failure(file.string() + ": " + backup.error());
  if (*result != "ok") return Outcome::failure(file.string() + ": " + *result);
  return {};
}

}  // namespace kv::admin
