// The database handle: its pool of connections, its write lane and checkpointer, the
// column lists it caches, and the process-wide handle a restore swaps.
#include "store/checkpointer.hpp"
#include "store/connection.hpp"
#include "store/db.hpp"
#include "store/write_lane.hpp"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <utility>

namespace kv::store {

namespace {
// Idle connections kept for reuse; more are closed as they come back.
constexpr std::size_t kMaxIdleConnections = 16;
}  // namespace

struct Database::Impl {
  Impl(const std::string& path, bool replicated)
      : checkpointer(path, replicated), lane(path, checkpointer) {}
  Checkpointer checkpointer;  // outlives the connections, which call it
  mutable std::mutex mu;
  std::vector<std::unique_ptr<Connection>> idle;
  bool closed = false;
  std::map<std::string, std::vector<std::string>, std::less<>> columns;
  WriteLane lane;  // after the checkpointer: its connection calls it
};

Database::Database(std::string path, bool replicated)
    : impl_(std::make_unique<Impl>(path, replicated)), path_(std::move(path)) {}

Database::~Database() = default;

std::shared_ptr<Database> Database::open(const std::string& path, std::string& error,
                                         bool replicated) {
  error.clear();
  return std::shared_ptr<Database>(new Database(path, replicated));
}

bool Database::ping(std::string& error) {
  Lease lease = acquire();
  if (lease.conn_->db() == nullptr) {
    error = lease.conn_->error();
    return false;
  }
  error.clear();
  return true;
}

Lease Database::acquire() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) {
      return Lease(shared_from_this(), std::make_unique<Connection>(std::string(kClosed)));
    }
    if (!impl_->idle.empty()) {
      auto conn = std::move(impl_->idle.back());
      impl_->idle.pop_back();
      return Lease(shared_from_this(), std::move(conn));
    }
  }
  return Lease(shared_from_this(), Connection::open(path_, impl_->checkpointer));
}

void Database::give_back(std::unique_ptr<Connection> conn) {
  if (!conn || conn->db() == nullptr) return;
  // A handler that left a transaction open must not hand it to the next one.
  if (sqlite3_get_autocommit(conn->db()) == 0) {
    sqlite3_exec(conn->db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::lock_guard lock(impl_->mu);
  if (!impl_->closed && impl_->idle.size() < kMaxIdleConnections) {
    impl_->idle.push_back(std::move(conn));
  }
  // Otherwise the connection closes as `conn` goes.
}

WriteLane& Database::lane() {
  return impl_->lane;
}

LaneUse Database::lane_use() const {
  return impl_->lane.use();
}

void Database::close() {
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(impl_->mu);
    impl_->closed = true;
    idle.swap(impl_->idle);
  }
  impl_->lane.close();
  impl_->checkpointer.stop();
}

std::uint64_t Database::checkpoints() const {
  return impl_->checkpointer.runs();
}

std::uint64_t Database::log_frames() const {
  return impl_->checkpointer.frames();
}

std::optional<std::vector<std::string>> Database::cached_columns(std::string_view table) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->columns.find(table);
  if (it == impl_->columns.end()) return std::nullopt;
  return it->second;
}

void Database::cache_columns(std::string_view table, std::vector<std::string> names) {
  std::lock_guard lock(impl_->mu);
  impl_->columns.insert_or_assign(std::string(table), std::move(names));
}

void Database::forget_columns(std::string_view table) {
  std::lock_guard lock(impl_->mu);
  if (auto it = impl_->columns.find(table); it != impl_->columns.end()) impl_->columns.erase(it);
}

bool Database::closed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closed;
}

// ---- The process-wide handle ----

namespace {

// A mutex rather than std::atomic<std::shared_ptr>: libstdc++ 12 releases that one's
// internal lock with relaxed ordering after reading the pointer, which ThreadSanitizer
// rightly reports as a race with a concurrent store. One uncontended lock per request
// costs nothing next to the statements that follow.
struct Handle {
  std::mutex mu;
  std::shared_ptr<Database> current;
};

Handle& handle() {
  static Handle h;
  return h;
}

}  // namespace

std::shared_ptr<Database> db() {
  Handle& h = handle();
  std::lock_guard lock(h.mu);
  return h.current;
}

void set_db(std::shared_ptr<Database> next) {
  Handle& h = handle();
  {
    std::lock_guard lock(h.mu);
    h.current.swap(next);
  }
  // The old handle (in `next`) is released outside the lock: its last owner closes it.
}

}  // namespace kv::store
