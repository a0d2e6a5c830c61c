#include "store/change_watch.hpp"

namespace kv::store {

std::optional<ChangeWatch::Token> ChangeWatch::now() {
  std::shared_ptr<Database> current = db();
  if (!current || current->closed()) return std::nullopt;
  std::lock_guard lock(mu_);
  if (handle_.lock() != current || !conn_) {
    // Holding only a weak reference and a connection of its own, the watch never keeps a
    // replaced handle alive (a restore waits for the old one to go).
    if (conn_ && handle_.lock() != current) retired_.push_back(std::move(conn_));
    conn_.reset();
    handle_ = current;
    ++handles_;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(current->path().c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    conn_.reset(raw);
    if (rc != SQLITE_OK) {
      conn_.reset();
      return std::nullopt;
    }
    sqlite3_busy_timeout(raw, 5000);
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn_.get(), "PRAGMA data_version", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    conn_.reset();
    return std::nullopt;
  }
  std::optional<Token> token;
  if (sqlite3_step(st) == SQLITE_ROW) token = Token{handles_, sqlite3_column_int64(st, 0)};
  sqlite3_finalize(st);
  if (!token) conn_.reset();
  return token;
}

}  // namespace kv::store
