#pragma once
// The database handle: a pool of SQLite connections over one file, each with a cache
// of prepared statements. Reads follow the conversions the handlers rely on: NULL
// fails a text or number read; text that is not a number fails a number read.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::store {

struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};
// A stored value: NULL, INTEGER, REAL, TEXT or BLOB.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;
// A bound parameter: NULL, integer, real or text.
using Param = std::variant<std::monostate, std::int64_t, double, std::string>;
using Params = std::vector<Param>;

// One statement: SQL text and the values bound to its parameters, in order. Every
// subsystem builds its statements as these in its sql.cpp.
struct Statement {
  std::string sql;
  Params params;
};

// One "SELECT *" row as lower-cased column name -> value; blobs become text. When two
// columns differ only in letter case the later one wins.
using RowMap = std::map<std::string, Value>;

struct ExecResult {
  bool ok = false;
  std::string error;  // SQLite's message when !ok
  std::int64_t changes = 0;
  std::int64_t last_insert_id = 0;
  explicit operator bool() const { return ok; }
};
// A step that had nothing to run, or that failed before any statement (a read).
inline ExecResult done() {
  ExecResult r;
  r.ok = true;
  return r;
}
inline ExecResult failure(std::string error) {
  ExecResult r;
  r.error = std::move(error);
  return r;
}

class Prepared;
class WriteLane;
struct Batch;
class Transaction;

// Use of a handle's write lane: how often it was taken, how long it was held in all, and
// how many COMMITs its groups of transactions took.
struct LaneUse {
  std::uint64_t holds = 0;
  double held_ms = 0;
  std::uint64_t commits = 0;
};

// The current row of a Cursor.
class Row {
 public:
  int size() const;
  std::string name(int i) const;  // as stored
  Value value(int i) const;
  // Text read: INTEGER as decimal, REAL as its shortest text (format_g), TEXT and BLOB
  // as their bytes; NULL fails.
  std::optional<std::string> text(int i) const;
  // Number read: INTEGER and REAL as their value, TEXT/BLOB parsed strictly as a whole
  // number (the whole text must be a number); NULL, other text and a value that is not
  // finite fail.
  std::optional<double> number(int i) const;
  std::optional<std::int64_t> integer(int i) const;
  bool is_null(int i) const;
  RowMap map() const;

 private:
  friend class Cursor;
  explicit Row(Prepared* st) : st_(st) {}
  Prepared* st_;
};

// Iterates the rows of one query; the statement is reset when the cursor goes.
class Cursor {
 public:
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) = delete;
  ~Cursor();
  bool ok() const { return error_.empty(); }  // prepare, bind and step errors
  const std::string& error() const { return error_; }
  // Steps to the next row; false at the end or on an error (see ok()).
  bool next();
  const Row& row() const { return row_; }
  std::vector<std::string> column_names() const;

 private:
  friend class Lease;
  Cursor(Prepared* st, std::string error, WriteLane* lane = nullptr);
  void finish();
  Prepared* st_;
  Row row_;
  std::string error_;
  WriteLane* lane_;  // held while a writing statement (INSERT ... RETURNING) runs
};

class Connection;
class Database;

// A connection checked out of the pool; it returns to the pool when the lease goes.
class Lease {
 public:
  Lease(Lease&&) noexcept;
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  ExecResult exec(std::string_view sql, const Params& params = {});
  Cursor query(std::string_view sql, const Params& params = {});
  ExecResult exec(const Statement& st);
  Cursor query(const Statement& st);
  // Runs several statements with no parameters (schema scripts).
  ExecResult exec_script(std::string_view sql);
  // The handle this connection belongs to (null for a closed database's lease).
  Database* database() const { return owner_.get(); }

 private:
  friend class Database;
  friend class Transaction;
  Lease(std::shared_ptr<Database> owner, std::unique_ptr<Connection> conn);
  // Why no statement can run now (closed, or the transaction ended under us); empty if
  // it can.
  std::string unusable() const;
  // Takes the handle's write lane for this lease; false when it holds it already or the
  // lane is this thread's through another lease (a thread never waits for itself).
  bool take_lane();
  void give_lane();
  std::shared_ptr<Database> owner_;
  std::unique_ptr<Connection> conn_;
  // The Transaction open on this lease, which follows it when it moves. SQLite rolls a
  // transaction back by itself on some errors (a full disk, an I/O error), and the
  // statements after it must not then commit one by one.
  Transaction* tx_ = nullptr;
  WriteLane* lane_ = nullptr;  // held by a Transaction or for one writing statement
};

// A write transaction: takes its turn in the handle's write lane on construction and runs
// on the lane's connection inside a savepoint of the group it joins; rolls back to that
// savepoint on destruction unless committed. commit() returns once the group's COMMIT
// is durable, and fails when the group could not be committed. Once SQLite has ended
// the transaction by itself, every statement of the lease fails with
// "sql: transaction has already been committed or rolled back" until this goes.
class Transaction {
 public:
  explicit Transaction(Lease& lease);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  bool ok() const { return begun_.ok; }
  const std::string& error() const { return begun_.error; }
  ExecResult commit();

 private:
  friend class Lease;
  ExecResult end(bool keep);
  Lease* lease_;
  std::shared_ptr<Batch> batch_;  // the group this transaction commits with
  ExecResult begun_;
  bool done_ = false;
  ExecResult ended_;  // commit()'s result, kept for a second call
};

class Database : public std::enable_shared_from_this<Database> {
 public:
  // Opens the pool over `path`; every new connection runs journal_mode(WAL), mmap_size and
  // busy_timeout(5000). Opening makes no connection yet. The handle's write lane queues
  // this process's writers (transactions and single writing statements) before they
  // reach SQLite, so they wake as the previous one commits instead of sleeping in the
  // busy handler; readers run beside them. The busy timeout stays for other processes.
  // `replicated`: a replicator such as Litestream checkpoints the log, and the handle's
  // own checkpoints stop (see Checkpointer in checkpointer.hpp).
  static std::shared_ptr<Database> open(const std::string& path, std::string& error,
                                        bool replicated = false);
  ~Database();

  // Makes (or reuses) a connection, creating the file when absent; false with SQLite's
  // message when the file cannot be opened.
  bool ping(std::string& error);
  // Checks a connection out. A closed database gives a lease whose every statement
  // fails with "sql: database is closed".
  Lease acquire();
  // Closes every idle connection; leases out now close when returned.
  void close();
  bool closed() const;
  const std::string& path() const { return path_; }

  // Column lists read once per handle (see cached_columns in schema.hpp): only the
  // server itself changes them while it runs, and a restored database is a new handle.
  std::optional<std::vector<std::string>> cached_columns(std::string_view table) const;
  void cache_columns(std::string_view table, std::vector<std::string> names);
  void forget_columns(std::string_view table);
  void forget_all_columns();

  // How often the write lane was taken and how long it was held in all: a writer's serial
  // section, BEGIN to COMMIT for a transaction.
  LaneUse lane_use() const;
  // Checkpoints that copied pages, run by the handle's own thread off every writer's
  // serial section.
  std::uint64_t checkpoints() const;
  // Frames this handle's commits appended to the write-ahead log.
  std::uint64_t log_frames() const;

 private:
  friend class Lease;
  friend class Transaction;
  Database(std::string path, bool replicated);
  void give_back(std::unique_ptr<Connection> conn);
  WriteLane& lane();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

// How often SQLite's busy handler has slept on a lock, on every connection of this
// process's handles (a benchmark's count: 0 while only this process writes).
std::uint64_t busy_sleeps();

// The file system calls of this process's database files, counted in the VFS: a
// benchmark's figures for what a write costs.
struct IoCounts {
  std::uint64_t syncs = 0;   // fsyncs of the file or its log
  std::uint64_t reads = 0;   // reads that missed the page cache and the mapping
  std::uint64_t writes = 0;  // writes, log frames and checkpoints included
};
IoCounts io_counts();

// The process-wide handle, read atomically: a restore may swap it while requests run.
std::shared_ptr<Database> db();
void set_db(std::shared_ptr<Database> handle);

}  // namespace kv::store
