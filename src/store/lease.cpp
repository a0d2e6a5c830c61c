// Leases and transactions: running statements on a checked-out connection, and when a
// writer takes the write lane (see write_lane.hpp for how transactions share it).
#include "store/connection.hpp"
#include "store/db.hpp"
#include "store/write_lane.hpp"

#include <sqlite3.h>

#include <utility>

#include <fmt/format.h>

namespace kv::store {

namespace {

std::string bind_all(Prepared* st, const Params& params) {
  sqlite3_stmt* s = st->stmt();
  const int want = s != nullptr ? sqlite3_bind_parameter_count(s) : 0;
  if (want != static_cast<int>(params.size())) {
    return fmt::format("sql: expected {} arguments, got {}", want, params.size());
  }
  for (int i = 0; i < want; ++i) {
    const Param& p = params[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(p)) {
      rc = sqlite3_bind_null(s, i + 1);
    } else if (const auto* n = std::get_if<std::int64_t>(&p)) {
      rc = sqlite3_bind_int64(s, i + 1, *n);
    } else if (const auto* d = std::get_if<double>(&p)) {
      rc = sqlite3_bind_double(s, i + 1, *d);
    } else {
      const auto& t = std::get<std::string>(p);
      rc = sqlite3_bind_text64(s, i + 1, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return sqlite3_errmsg(st->db());
  }
  return {};
}

}  // namespace

// ---- Lease ----

Lease::Lease(std::shared_ptr<Database> owner, std::unique_ptr<Connection> conn)
    : owner_(std::move(owner)), conn_(std::move(conn)) {}

Lease::Lease(Lease&& other) noexcept
    : owner_(std::move(other.owner_)),
      conn_(std::move(other.conn_)),
      tx_(std::exchange(other.tx_, nullptr)),
      lane_(std::exchange(other.lane_, nullptr)) {
  if (tx_ != nullptr) tx_->lease_ = this;
}

Lease::~Lease() {
  if (tx_ != nullptr) tx_->end(false);  // the lane's connection goes back to the lane
  if (owner_ && conn_) owner_->give_back(std::move(conn_));
  give_lane();
}

bool Lease::take_lane() {
  if (lane_ != nullptr || !owner_ || !conn_ || conn_->db() == nullptr) return false;
  WriteLane& lane = owner_->lane();
  if (!lane.take()) return false;
  lane_ = &lane;
  return true;
}

void Lease::give_lane() {
  if (lane_ != nullptr) std::exchange(lane_, nullptr)->give();
}

namespace {

// Runs `f` when the scope ends (gives back a lane taken for one statement).
template <class F>
struct OnExit {
  F f;
  ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

bool writes(const Prepared* st) {
  return st->stmt() != nullptr && sqlite3_stmt_readonly(st->stmt()) == 0;
}

}  // namespace

std::string Lease::unusable() const {
  if (!conn_ || conn_->db() == nullptr) return conn_ ? conn_->error() : std::string(kClosed);
  if (tx_ != nullptr && sqlite3_get_autocommit(conn_->db()) != 0) return std::string(kTxDone);
  return {};
}

ExecResult Lease::exec(std::string_view sql, const Params& params) {
  ExecResult r;
  r.error = unusable();
  if (!r.error.empty()) return r;
  std::string error;
  Prepared* st = conn_->take(sql, error);
  if (st == nullptr) {
    r.error = nonempty(std::move(error));
    return r;
  }
  error = bind_all(st, params);
  if (!error.empty()) {
    st->release();
    r.error = std::move(error);
    return r;
  }
  // A writing statement outside a transaction holds the lane while it runs.
  OnExit lane{[this, took = writes(st) && take_lane()] {
    if (took) give_lane();
  }};
  if (st->stmt() != nullptr) {
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(st->stmt());
    if (rc != SQLITE_DONE) {
      r.error = nonempty(sqlite3_errmsg(conn_->db()));
      st->release();
      return r;
    }
  }
  st->release();
  r.ok = true;
  r.changes = sqlite3_changes64(conn_->db());
  r.last_insert_id = sqlite3_last_insert_rowid(conn_->db());
  return r;
}

ExecResult Lease::exec(const Statement& st) {
  return exec(st.sql, st.params);
}

Cursor Lease::query(const Statement& st) {
  return query(st.sql, st.params);
}

Cursor Lease::query(std::string_view sql, const Params& params) {
  if (std::string why = unusable(); !why.empty()) return Cursor(nullptr, std::move(why));
  std::string error;
  Prepared* st = conn_->take(sql, error);
  if (st == nullptr) return Cursor(nullptr, nonempty(std::move(error)));
  error = bind_all(st, params);
  if (!error.empty()) {
    st->release();
    return Cursor(nullptr, std::move(error));
  }
  // A writing query holds the lane until its cursor finishes, unless this lease (or
  // this thread) holds it already.
  WriteLane* lane = nullptr;
  if (writes(st) && lane_ == nullptr && owner_->lane().take()) lane = &owner_->lane();
  return Cursor(st, std::string(), lane);
}

ExecResult Lease::exec_script(std::string_view sql) {
  ExecResult r;
  r.error = unusable();
  if (!r.error.empty()) return r;
  OnExit lane{[this, took = take_lane()] {  // schema scripts write
    if (took) give_lane();
  }};
  char* msg = nullptr;
  std::string text(sql);
  if (sqlite3_exec(conn_->db(), text.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    r.error = nonempty(msg != nullptr ? msg : sqlite3_errmsg(conn_->db()));
    sqlite3_free(msg);
    return r;
  }
  r.ok = true;
  r.changes = sqlite3_changes64(conn_->db());
  r.last_insert_id = sqlite3_last_insert_rowid(conn_->db());
  return r;
}

// ---- Transaction ----

Transaction::Transaction(Lease& lease) : lease_(&lease) {
  begun_.error = lease.unusable();
  if (!begun_.error.empty()) return;
  WriteLane& lane = lease.owner_->lane();
  begun_ = lane.join(lease.conn_, batch_);
  if (!begun_.ok) return;
  lease.tx_ = this;
  lease.lane_ = &lane;  // its writing statements need take no turn of their own
}

ExecResult Transaction::end(bool keep) {
  done_ = true;
  lease_->tx_ = nullptr;
  lease_->lane_ = nullptr;
  ExecResult r = lease_->owner_->lane().leave(lease_->conn_, batch_, keep);
  // A column added inside a transaction that did not commit is gone again; the cached
  // lists that took it in must not outlive it.
  if (!keep || !r) lease_->owner_->forget_all_columns();
  return r;
}

Transaction::~Transaction() {
  if (begun_.ok && !done_) end(false);
}

ExecResult Transaction::commit() {
  if (!begun_.ok) return begun_;
  if (!done_) ended_ = end(true);
  return ended_;
}

}  // namespace kv::store
