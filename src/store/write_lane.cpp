// The write lane: group commit of the transactions queued behind each other, and the
// queue of single writing statements.
#include "store/write_lane.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <utility>

namespace kv::store {

namespace {

// One statement of the lane's own; SQLite's message when it fails.
std::string run(Connection& conn, const char* sql) {
  if (sqlite3_exec(conn.db(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  return nonempty(sqlite3_errmsg(conn.db()));
}

bool open_transaction(const Connection& conn) {
  return conn.db() != nullptr && sqlite3_get_autocommit(conn.db()) == 0;
}

}  // namespace

bool WriteLane::take() {
  std::unique_lock lock(mu_);
  if (busy_ && holder_ == std::this_thread::get_id()) return false;
  ++takers_;
  turn_.wait(lock, [this] { return !busy_ && !open_; });
  --takers_;
  busy_ = true;
  holder_ = std::this_thread::get_id();
  taken_at_ = std::chrono::steady_clock::now();
  return true;
}

void WriteLane::give() {
  std::lock_guard lock(mu_);
  count_hold(taken_at_);
  busy_ = false;
  holder_ = std::thread::id();
  turn_.notify_all();
}

ExecResult WriteLane::join(std::unique_ptr<Connection>& conn, std::shared_ptr<Batch>& batch) {
  std::unique_lock lock(mu_);
  // A second transaction of this thread's on another lease would wait for itself.
  if (busy_ && holder_ == std::this_thread::get_id()) return {false, "database is locked"};
  ++joiners_;
  turn_.wait(lock, [this] { return !busy_; });
  --joiners_;
  // Once closed no group opens; one handed on is still finished.
  if (closed_ && !open_) return {false, std::string(kClosed)};
  busy_ = true;
  holder_ = std::this_thread::get_id();
  taken_at_ = std::chrono::steady_clock::now();
  const bool opening = !open_;
  if (opening) {
    open_ = std::make_shared<Batch>();
    members_ = 0;
    opened_at_ = taken_at_;
  }
  ++members_;
  batch = open_;
  lock.unlock();

  // Only the lane's holder uses its connection, so the statements run outside the lock.
  std::string why;
  if (!conn_) {
    conn_ = Connection::open(path_, checkpointer_);
    // Each transaction's savepoint keeps the pages it changes for its own rollback; in
    // memory, rather than spilled to a temporary file past 64 KiB.
    if (conn_->db() != nullptr)
      run(*conn_,
          fmt::format("PRAGMA cache_size=-{}; PRAGMA temp_store=MEMORY", kCacheKiB).c_str());
  }
  if (conn_->db() == nullptr) {
    why = nonempty(conn_->error());
    conn_.reset();  // tried again by the next transaction
  } else if (opening) {
    why = run(*conn_, "BEGIN IMMEDIATE");
  }
  if (!why.empty()) {
    // Nothing of the group's is open yet: it ends here, with this one its only member.
    lock.lock();
    finish(lock, true, why);
    batch.reset();
    return {false, why};
  }
  std::swap(conn, conn_);
  if (why = run(*conn, "SAVEPOINT kv_request"); !why.empty()) {
    leave(conn, batch, false);
    batch.reset();
    return {false, why};
  }
  return {true, {}, 0, 0};
}

ExecResult WriteLane::leave(std::unique_ptr<Connection>& conn, std::shared_ptr<Batch>& batch,
                            bool keep) {
  // SQLite rolls the whole transaction back by itself on some errors (a full disk, an
  // I/O error): then every member's writes are gone, not only this one's.
  bool lost = !open_transaction(*conn);
  std::string why;
  if (!lost && keep) {
    why = run(*conn, "RELEASE kv_request");
    keep = why.empty();
  }
  if (!lost && !keep) {
    run(*conn, "ROLLBACK TO kv_request");
    run(*conn, "RELEASE kv_request");
  }
  lost = !open_transaction(*conn);
  conn->abandon_open();
  std::swap(conn, conn_);

  std::unique_lock lock(mu_);
  count_hold(taken_at_);
  const bool room =
      members_ < kMaxMembers && std::chrono::steady_clock::now() - opened_at_ < kMaxWork;
  if (lost) {
    finish(lock, true, std::string(kTxDone));
  } else if (joiners_ > 0 && room) {
    busy_ = false;  // the next transaction joins the open group
    holder_ = std::thread::id();
    turn_.notify_all();
  } else {
    finish(lock, false, {});
  }
  turn_.wait(lock, [&] { return batch->done; });
  ExecResult result = batch->result;
  batch.reset();
  if (result.ok && !why.empty()) return {false, why};
  return result;
}

void WriteLane::finish(std::unique_lock<std::mutex>& lock, bool lost, std::string why) {
  std::shared_ptr<Batch> group = open_;
  ExecResult result;
  if (lost) {
    result.error = std::move(why);
    if (conn_ && open_transaction(*conn_)) run(*conn_, "ROLLBACK");
  } else {
    lock.unlock();  // still busy: nobody joins a group while it commits
    result.error = run(*conn_, "COMMIT");
    result.ok = result.error.empty();
    if (!result.ok && open_transaction(*conn_)) run(*conn_, "ROLLBACK");
    lock.lock();
    ++commits_;
  }
  if (group) {
    group->result = std::move(result);
    group->done = true;
  }
  open_.reset();
  members_ = 0;
  busy_ = false;
  holder_ = std::thread::id();
  turn_.notify_all();
}

void WriteLane::close() {
  std::unique_lock lock(mu_);
  closed_ = true;
  turn_.wait(lock, [this] { return !busy_ && !open_; });
  conn_.reset();
}

void WriteLane::count_hold(std::chrono::steady_clock::time_point since) {
  held_ns_ += static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since)
          .count());
  ++holds_;
}

LaneUse WriteLane::use() const {
  std::lock_guard lock(mu_);
  return {holds_, static_cast<double>(held_ns_) / 1e6, commits_};
}

}  // namespace kv::store
