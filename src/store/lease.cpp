// Leases and transactions: running statements on a checked-out connection, and when a
// writer takes the write lane.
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
      in_transaction_(std::exchange(other.in_transaction_, false)),
      lane_(std::exchange(other.lane_, nullptr)) {}

Lease::~Lease() {
  if (owner_ && conn_) owner_->give_back(std::move(conn_));  // rolls back under the lane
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
  if (in_transaction_ && sqlite3_get_autocommit(conn_->db()) != 0) return std::string(kTxDone);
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

Transaction::Transaction(Lease& lease)
    : lease_(lease), took_lane_(lease.take_lane()), begun_(lease.exec("BEGIN IMMEDIATE")) {
  lease_.in_transaction_ = begun_.ok;
  if (!begun_.ok) end_lane();
}

void Transaction::end_lane() {
  if (took_lane_) lease_.give_lane();
  took_lane_ = false;
}

Transaction::~Transaction() {
  if (begun_.ok && !done_) {
    lease_.in_transaction_ = false;
    // Nothing to roll back when SQLite already has.
    if (lease_.conn_ && lease_.conn_->db() != nullptr &&
        sqlite3_get_autocommit(lease_.conn_->db()) == 0)
      lease_.exec("ROLLBACK");
  }
  end_lane();
}

ExecResult Transaction::commit() {
  if (!begun_.ok) return begun_;
  if (done_) return ExecResult{true, {}, 0, 0};
  ExecResult r = lease_.exec("COMMIT");
  if (r.ok) {
    done_ = true;
    lease_.in_transaction_ = false;
    end_lane();
  }  // a failed COMMIT leaves the transaction for the rollback
  return r;
}

}  // namespace kv::store
