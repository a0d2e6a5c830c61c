#include "store/db.hpp"

#include "common/format.hpp"
#include "common/log.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

namespace kv::store {

namespace {

constexpr std::string_view kClosed = "sql: database is closed";
constexpr std::string_view kTxDone = "sql: transaction has already been committed or rolled back";
// Statements kept per connection before idle ones are dropped (handlers that build
// their SQL from column names would otherwise grow the cache without end).
constexpr std::size_t kMaxCachedStatements = 256;
// Idle connections kept for reuse; more are closed as they come back.
constexpr std::size_t kMaxIdleConnections = 16;
// Reads go through a shared mapping of the file instead of a copy of every page in each
// connection's small page cache: a year's ledger no longer thrashes that cache (the daily
// report's year to date fell from about 190 ms to 80 ms of CPU). Writes still go through
// the journal; a restore renames a new file into place, so a mapping never sees its file
// shrink under it.
constexpr std::string_view kSetUp = "PRAGMA journal_mode=WAL; PRAGMA mmap_size=1073741824";

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::atomic<std::uint64_t>& sleep_count() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

// The busy handler sleeps whole milliseconds; a reader that meets the log's index while a
// writer updates it retries after sleeping a few microseconds, which is no busy wait.
constexpr int kBusySleepMicros = 1000;

// The default VFS under another name, counting the busy handler's sleeps: it sleeps
// through the VFS, so the count is exact while PRAGMA busy_timeout keeps its meaning.
const char* counting_vfs() {
  static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs v = *base;
    v.zName = "kv-counting";
    v.pNext = nullptr;
    v.xSleep = [](sqlite3_vfs*, int micros) {
      if (micros >= kBusySleepMicros) sleep_count().fetch_add(1, std::memory_order_relaxed);
      return base->xSleep(base, micros);
    };
    return v;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  return registered ? vfs.zName : nullptr;
}

}  // namespace

// The process's writers in one queue per handle. A plain mutex wakes the next waiter as
// the holder lets go; the owner is kept so that a thread that already holds the lane
// (through another lease) goes straight to SQLite rather than waiting for itself.
class WriteLane {
 public:
  bool take() {
    if (owner_.load() == std::this_thread::get_id()) return false;
    mu_.lock();
    owner_.store(std::this_thread::get_id());
    taken_at_ = std::chrono::steady_clock::now();
    return true;
  }
  void give() {
    const auto held = std::chrono::steady_clock::now() - taken_at_;
    held_ns_.fetch_add(static_cast<std::uint64_t>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(held).count()),
                       std::memory_order_relaxed);
    holds_.fetch_add(1, std::memory_order_relaxed);
    owner_.store(std::thread::id());
    mu_.unlock();
  }
  LaneUse use() const {
    return {holds_.load(std::memory_order_relaxed),
            static_cast<double>(held_ns_.load(std::memory_order_relaxed)) / 1e6};
  }

 private:
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  std::chrono::steady_clock::time_point taken_at_;  // guarded by mu_
  std::atomic<std::uint64_t> holds_{0};
  std::atomic<std::uint64_t> held_ns_{0};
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
  bool in_use() const { return in_use_; }
  void take() { in_use_ = true; }
  void release() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    in_use_ = false;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool in_use_ = false;
};

// Copies the write-ahead log back into the database file on a thread of its own. SQLite's
// automatic checkpoint runs inside the commit that crosses its threshold, so every
// thousand pages one writer held the lane while the log was copied and the file synced.
// A passive checkpoint waits for no reader or writer.
class Checkpointer {
 public:
  // Log pages after which a commit asks for a checkpoint, and the backlog at which the
  // committing writer copies them itself. Four times SQLite's own threshold: a page that
  // many postings change (the counter, the ledger's last pages) is copied once per
  // checkpoint, and copying less often left 20-25% more postings per second.
  static constexpr int kPages = 4000;
  static constexpr int kBacklog = 4 * kPages;
  // Replicated, a replicator (Litestream) copies every log frame away and checkpoints
  // the log itself: a checkpoint of ours between two of its reads would let the next
  // writer start the log over frames it has not copied yet. The log then grows this far
  // (about 400 MB of 4 KiB pages, ten times the replicator's own limit) only when no
  // replicator runs, and the thread copies it back passively rather than let it fill
  // the disk.
  static constexpr int kUnreplicated = 25 * kPages;

  Checkpointer(std::string path, bool replicated)
      : path_(std::move(path)), replicated_(replicated) {}
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer() { stop(); }

  // Installed on every connection: called after each commit with the log's size.
  static int on_commit(void* self, sqlite3* db, const char* name, int pages) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    if (checkpointer->replicated_) {
      if (pages >= kUnreplicated) checkpointer->nudge(pages);
      return SQLITE_OK;
    }
    if (pages >= kBacklog) {
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= kPages) {
      checkpointer->nudge(pages);
    }
    return SQLITE_OK;
  }

  void stop() {
    std::thread worker;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      worker = std::move(thread_);
    }
    wake_.notify_all();
    if (worker.joinable()) worker.join();
  }

  std::uint64_t runs() const { return runs_.load(std::memory_order_relaxed); }

 private:
  // Due once the log has grown by another kPages since the last run, or was restarted.
  void nudge(int pages) {
    {
      std::lock_guard lock(mu_);
      if (stopping_ || (pages >= last_log_ && pages < last_log_ + kPages)) return;
      due_ = true;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
  }

  void run() {
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> conn(nullptr, &sqlite3_close_v2);
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return due_ || stopping_; });
      if (stopping_) return;
      due_ = false;
      lock.unlock();
      if (!conn) {
        sqlite3* handle = nullptr;
        sqlite3_open_v2(path_.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        counting_vfs());
        conn.reset(handle);
        // A connection finds the file in WAL mode only once it reads it.
        sqlite3_exec(handle, "PRAGMA schema_version", nullptr, nullptr, nullptr);
      }
      int log = 0, copied = 0;
      const bool ok = sqlite3_wal_checkpoint_v2(conn.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                &log, &copied) == SQLITE_OK;
      if (!ok) conn.reset();  // a fresh connection next time; the backlog bound still holds
      if (ok && copied > 0) runs_.fetch_add(1, std::memory_order_relaxed);
      if (ok && replicated_)
        logf(
            ">> CHECKPOINT: the write-ahead log holds {} pages and no replicator checkpoints "
            "it; {} copied back",
            log, copied);
      lock.lock();
      last_log_ = ok ? log : 0;
    }
  }

  const std::string path_;
  const bool replicated_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  int last_log_ = 0;  // the log's size in pages at the last run
  std::atomic<std::uint64_t> runs_{0};
  std::thread thread_;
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

// The bytes of a TEXT or BLOB column.
std::string_view column_bytes(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_type(s, i) == SQLITE_BLOB
                      ? sqlite3_column_blob(s, i)
                      : static_cast<const void*>(sqlite3_column_text(s, i));
  int n = sqlite3_column_bytes(s, i);
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::string nonempty(std::string error) {
  return error.empty() ? std::string("unknown database error") : error;
}

}  // namespace

// ---- Row ----

int Row::size() const {
  return sqlite3_column_count(st_->stmt());
}

std::string Row::name(int i) const {
  const char* n = sqlite3_column_name(st_->stmt(), i);
  return n != nullptr ? n : "";
}

Value Row::value(int i) const {
  sqlite3_stmt* s = st_->stmt();
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(s, i);
    case SQLITE_TEXT:
      return std::string(column_bytes(s, i));
    case SQLITE_BLOB:
      return Blob{std::string(column_bytes(s, i))};
    default:
      return std::monostate{};
  }
}

std::optional<std::string> Row::text(int i) const {
  sqlite3_stmt* s = st_->stmt();
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return format_g(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return std::string(column_bytes(s, i));
    default:
      return std::nullopt;
  }
}

std::optional<double> Row::number(int i) const {
  sqlite3_stmt* s = st_->stmt();
  std::optional<double> v;
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      v = sqlite3_column_double(s, i);
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      v = parse_float(column_bytes(s, i));
      break;
    default:
      return std::nullopt;
  }
  // No reply can carry an infinite or NaN figure: such a value reads as unreadable.
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> Row::integer(int i) const {
  sqlite3_stmt* s = st_->stmt();
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: {
      // A whole number within range reads; a fraction fails, as a conversion would.
      double d = sqlite3_column_double(s, i);
      if (std::trunc(d) != d || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(d);
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return parse_int(column_bytes(s, i));
    default:
      return std::nullopt;
  }
}

bool Row::is_null(int i) const {
  return sqlite3_column_type(st_->stmt(), i) == SQLITE_NULL;
}

RowMap Row::map() const {
  RowMap m;
  const int n = size();
  for (int i = 0; i < n; ++i) {
    Value v = value(i);
    if (auto* b = std::get_if<Blob>(&v)) {
      std::string bytes = std::move(b->bytes);  // out of the variant before it changes kind
      v = std::move(bytes);
    }
    m[to_lower(name(i))] = std::move(v);
  }
  return m;
}

// ---- Cursor ----

Cursor::Cursor(Prepared* st, std::string error, WriteLane* lane)
    : st_(st), row_(st), error_(std::move(error)), lane_(lane) {}

Cursor::Cursor(Cursor&& other) noexcept
    : st_(other.st_),
      row_(other.row_),
      error_(std::move(other.error_)),
      lane_(std::exchange(other.lane_, nullptr)) {
  other.st_ = nullptr;
}

Cursor::~Cursor() {
  finish();
}

void Cursor::finish() {
  if (st_ != nullptr) st_->release();
  st_ = nullptr;
  if (lane_ != nullptr) std::exchange(lane_, nullptr)->give();
}

bool Cursor::next() {
  if (st_ == nullptr || !error_.empty()) return false;
  if (st_->stmt() == nullptr) {
    finish();
    return false;
  }
  int rc = sqlite3_step(st_->stmt());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) error_ = nonempty(sqlite3_errmsg(st_->db()));
  // Finished: give the statement (and the lane) back now rather than when the cursor goes.
  finish();
  return false;
}

std::vector<std::string> Cursor::column_names() const {
  std::vector<std::string> names;
  if (st_ == nullptr || st_->stmt() == nullptr) return names;
  const int n = sqlite3_column_count(st_->stmt());
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(st_->stmt(), i);
    names.emplace_back(name != nullptr ? name : "");
  }
  return names;
}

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

// ---- Database ----

struct Database::Impl {
  Impl(const std::string& path, bool replicated) : checkpointer(path, replicated) {}
  Checkpointer checkpointer;  // outlives the connections, which call it
  mutable std::mutex mu;
  std::vector<std::unique_ptr<Connection>> idle;
  bool closed = false;
  std::map<std::string, std::vector<std::string>, std::less<>> columns;
  WriteLane lane;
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
  impl_->checkpointer.stop();
}

std::uint64_t Database::checkpoints() const {
  return impl_->checkpointer.runs();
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

std::uint64_t busy_sleeps() {
  return sleep_count().load(std::memory_order_relaxed);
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
