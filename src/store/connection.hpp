#pragma once
// One SQLite connection and the prepared statements it caches: how a connection is opened
// and set up, and how a statement is checked out for one use.
#include "store/checkpointer.hpp"
#include "store/vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv::store {

inline constexpr std::string_view kClosed = "sql: database is closed";
inline constexpr std::string_view kTxDone =
    "sql: transaction has already been committed or rolled back";
// Statements kept per connection before idle ones are dropped (handlers that build
// their SQL from column names would otherwise grow the cache without end).
inline constexpr std::size_t kMaxCachedStatements = 256;
// Reads go through a shared mapping of the file instead of a copy of every page in each
// connection's small page cache: a year's ledger no longer thrashes that cache (the daily
// report's year to date fell from about 190 ms to 80 ms of CPU). Writes still go through
// the journal; a restore renames a new file into place, so a mapping never sees its file
// shrink under it.
inline constexpr std::string_view kSetUp = "PRAGMA journal_mode=WAL; PRAGMA mmap_size=1073741824";

inline std::string nonempty(std::string error) {
  return error.empty() ? std::string("unknown database error") : error;
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One prepared statement of a connection's cache. `stmt` is null for SQL that holds no
// statement (blank text or a comment).
class Prepared {
 public:
  Prepared(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  ~Prepared() { sqlite3_finalize(stmt_); }

  sqlite3* db() const { return db_; }
  sqlite3_stmt* stmt() const { return stmt_; }
  bool in_use() const { return state_.load() != kFree; }
  bool abandoned() const { return state_.load() == kAbandoned; }
  void take() { state_.store(kInUse); }
  void release() {
    if (state_.exchange(kFree) == kAbandoned) return;  // reset already, on its own thread
    reset();
  }
  // Ends a use whose cursor is still open when the write lane's connection moves on to
  // the next transaction's thread: reset here, so that the cursor, which reads nothing
  // more, never touches the connection from its thread again.
  void abandon() {
    if (state_.load() != kInUse) return;
    reset();
    state_.store(kAbandoned);
  }

 private:
  enum State { kFree, kInUse, kAbandoned };
  void reset() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::atomic<State> state_{kFree};
};

// One SQLite connection with its statement cache. A connection without a handle stands
// for one that could not be made (or a closed database) and carries the reason.
class Connection {
 public:
  explicit Connection(std::string error) : error_(std::move(error)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    cache_.clear();  // finalize before closing
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }

  static std::unique_ptr<Connection> open(const std::string& path, Checkpointer& checkpointer) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             counting_vfs());
    if (rc != SQLITE_OK) {
      std::string error = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
      sqlite3_close_v2(handle);
      return std::make_unique<Connection>(std::move(error));
    }
    sqlite3_busy_timeout(handle, 5000);
    // A double-quoted name that matches no column is an error, never a string literal: the
    // statements quote every column name they did not write themselves.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    char* msg = nullptr;
    if (sqlite3_exec(handle, kSetUp.data(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string error = msg != nullptr ? msg : sqlite3_errmsg(handle);
      sqlite3_free(msg);
      sqlite3_close_v2(handle);
      return std::make_unique<Connection>(std::move(error));
    }
    sqlite3_wal_hook(handle, &Checkpointer::on_commit, &checkpointer);
    auto conn = std::make_unique<Connection>(std::string());
    conn->db_ = handle;
    return conn;
  }

  sqlite3* db() const { return db_; }
  const std::string& error() const { return error_; }

  // Abandons every statement a cursor still holds (see Prepared::abandon).
  void abandon_open() {
    for (auto& [sql, list] : cache_)
      for (auto& st : list) st->abandon();
  }

  // A statement for `sql` checked out for one use; nullptr with `error` set when it
  // cannot be prepared.
  Prepared* take(std::string_view sql, std::string& error) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
      for (auto& st : it->second) {
        if (!st->in_use()) {
          st->take();
          return st.get();
        }
      }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt);
      return nullptr;
    }
    if (cached_ >= kMaxCachedStatements) evict_idle();
    auto st = std::make_unique<Prepared>(db_, stmt);
    Prepared* raw = st.get();
    raw->take();
    cache_[std::string(sql)].push_back(std::move(st));
    ++cached_;
    return raw;
  }

 private:
  void evict_idle() {
    for (auto it = cache_.begin(); it != cache_.end();) {
      auto& list = it->second;
      std::erase_if(list, [](const std::unique_ptr<Prepared>& st) { return !st->in_use(); });
      it = list.empty() ? cache_.erase(it) : std::next(it);
    }
    cached_ = 0;
    for (auto& [sql, list] : cache_) cached_ += list.size();
  }

  sqlite3* db_ = nullptr;
  std::string error_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<Prepared>>, StringHash,
                     std::equal_to<>>
      cache_;
  std::size_t cached_ = 0;
};

}  // namespace kv::store
