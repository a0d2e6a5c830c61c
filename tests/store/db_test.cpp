#include "store/db.hpp"
#include "store/row_reader.hpp"

#include "support/temp_db.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

namespace kv::store {
namespace {

using test::TempDb;
using DbTest = TempDb;

TEST_F(DbTest, OpenMakesNoConnectionPingCreatesTheFile) {
  std::string error;
  auto other = Database::open(dir_ + "/later.db", error);
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/later.db"));
  ASSERT_TRUE(other->ping(error)) << error;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/later.db"));

  auto missing = Database::open(dir_ + "/no/such/dir/x.db", error);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->ping(error));
  EXPECT_EQ(error, "unable to open database file");
  EXPECT_EQ(missing->acquire().exec("SELECT 1").error, "unable to open database file");
}

TEST_F(DbTest, EveryConnectionRunsThePragmas) {
  Lease a = db_->acquire();
  Lease b = db_->acquire();  // a second, new connection
  for (Lease* l : {&a, &b}) {
    EXPECT_EQ(scalar(*l, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(*l, "PRAGMA busy_timeout"), "5000");
  }
}

TEST_F(DbTest, ExecReportsSqliteMessages) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE parts (part_number TEXT PRIMARY KEY, qty REAL)");
  ExecResult r = l.exec("INSERT INTO parts (part_number, qty) VALUES (?, ?)", {"A1", 2.5});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.changes, 1);
  EXPECT_EQ(r.last_insert_id, 1);

  struct Case {
    const char* sql;
    Params params;
    const char* error;
  } cases[] = {
      {"INSERT INTO parts (part_number) VALUES (?)",
       {"A1"},
       "UNIQUE constraint failed: parts.part_number"},
      {"SELECT foo FROM parts", {}, "no such column: foo"},
      {"SELEC 1", {}, "near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", {}, "no such table: nowhere"},
      {"SELECT ?", {}, "sql: expected 1 arguments, got 0"},
      {"SELECT 1", {std::int64_t{1}}, "sql: expected 0 arguments, got 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(l.exec(c.sql, c.params).error, c.error) << c.sql;
    Cursor cur = l.query(c.sql, c.params);
    EXPECT_FALSE(cur.next());
    EXPECT_FALSE(cur.ok());
    EXPECT_EQ(cur.error(), c.error) << c.sql;
  }
  r = l.exec("UPDATE parts SET qty = qty + 1 WHERE part_number = ?", {"A1"});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.changes, 1);
  EXPECT_EQ(scalar(l, "SELECT qty FROM parts"), "3.5");
}

TEST_F(DbTest, ParametersBindEveryKind) {
  Lease l = db_->acquire();
  Cursor c = l.query(
      "SELECT typeof(?), typeof(?), typeof(?), typeof(?), ?",
      {std::monostate{}, std::int64_t{7}, 1.5, std::string("x\0y", 3), std::string("x\0y", 3)});
  ASSERT_TRUE(c.next()) << c.error();
  EXPECT_EQ(c.row().text(0), "null");
  EXPECT_EQ(c.row().text(1), "integer");
  EXPECT_EQ(c.row().text(2), "real");
  EXPECT_EQ(c.row().text(3), "text");
  EXPECT_EQ(c.row().text(4), std::string("x\0y", 3));
}

TEST_F(DbTest, RowConversions) {
  struct Case {
    const char* expr;
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<std::int64_t> integer;
  } cases[] = {
      {"NULL", std::nullopt, std::nullopt, std::nullopt},
      {"42", "42", 42, 42},
      {"-9223372036854775808", "-9223372036854775808", -9223372036854775808.0, INT64_MIN},
      {"2.5", "2.5", 2.5, std::nullopt},
      {"3.0", "3", 3, 3},
      {"1e6", "1e+06", 1e6, 1000000},
      {"0.00001", "1e-05", 1e-5, std::nullopt},
      {"'12.5'", "12.5", 12.5, std::nullopt},
      {"'5123'", "5123", 5123, 5123},
      {"'N/A'", "N/A", std::nullopt, std::nullopt},
      {"''", "", std::nullopt, std::nullopt},
      {"' 7'", " 7", std::nullopt, std::nullopt},
      {"'3 EA'", "3 EA", std::nullopt, std::nullopt},
      {"'1e400'", "1e400", std::nullopt, std::nullopt},
      {"x'3132'", "12", 12, 12},
      {"x'4142'", "AB", std::nullopt, std::nullopt},
  };
  Lease l = db_->acquire();
  for (const Case& c : cases) {
    Cursor cur = l.query(std::string("SELECT ") + c.expr);
    ASSERT_TRUE(cur.next()) << c.expr << cur.error();
    const Row& row = cur.row();
    EXPECT_EQ(row.text(0), c.text) << c.expr;
    EXPECT_EQ(row.number(0), c.number) << c.expr;
    EXPECT_EQ(row.integer(0), c.integer) << c.expr;
    const bool null = std::string_view(c.expr) == "NULL";
    EXPECT_EQ(row.is_null(0), null);
    // The reader's NULL-tolerant reads: NULL gives nothing (or the empty text), a
    // failed read fails the row.
    RowReader numbers(row);
    const std::optional<double> nn = numbers.optional_number(0);
    RowReader texts(row);
    const std::string nt = texts.nullable_text(0);
    if (null) {
      EXPECT_TRUE(numbers.ok() && texts.ok());
      EXPECT_FALSE(nn);
      EXPECT_EQ(nt, "");
    } else {
      EXPECT_EQ(numbers.ok(), c.number.has_value()) << c.expr;
      if (c.number) {
        EXPECT_EQ(nn, c.number);
      }
      EXPECT_TRUE(texts.ok());
      EXPECT_EQ(nt, c.text);
    }
  }
  // No reply can carry a figure that is not finite: such values are unreadable, as text
  // and as a stored REAL, also inside a row map.
  Cursor inf = l.query("SELECT 'inf', '-Infinity', 1e999, 'NaN', 2.5 AS ok");
  ASSERT_TRUE(inf.next());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inf.row().number(i), std::nullopt) << i;
  EXPECT_EQ(inf.row().text(2), "+Inf");
  RowReader whole(inf.row());
  whole.map();
  EXPECT_EQ(whole.error(), "sql: Scan error on column index 2, name \"1e999\"");
}

TEST_F(DbTest, ValuesAndRowMap) {
  Lease l = db_->acquire();
  Cursor c = l.query("SELECT 1 AS Qty, 'x' AS Name, x'6869' AS raw, NULL AS gone, 2.5 AS QTY");
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.column_names(), (std::vector<std::string>{"Qty", "Name", "raw", "gone", "QTY"}));
  EXPECT_EQ(c.row().size(), 5);
  EXPECT_EQ(c.row().name(1), "Name");
  EXPECT_EQ(c.row().value(0), Value(std::int64_t{1}));
  EXPECT_EQ(c.row().value(2), Value(Blob{"hi"}));
  EXPECT_EQ(c.row().value(3), Value());
  RowMap m = c.row().map();
  RowMap want{{"qty", 2.5},
              {"name", std::string("x")},
              {"raw", std::string("hi")},
              {"gone", std::monostate{}}};
  EXPECT_EQ(m, want);
  EXPECT_FALSE(c.next());
  EXPECT_TRUE(c.ok());
}

TEST_F(DbTest, CachedStatementsAreResetAndNotShared) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (n INTEGER)");
  for (int i = 1; i <= 3; ++i) run(l, "INSERT INTO t (n) VALUES (?)", {std::int64_t{i}});
  const std::string sql = "SELECT n FROM t WHERE n >= ? ORDER BY n";

  // The same text twice at once gets two statements.
  Cursor outer = l.query(sql, {std::int64_t{2}});
  std::vector<std::int64_t> pairs;
  while (outer.next()) {
    Cursor inner = l.query(sql, {std::int64_t{1}});
    while (inner.next()) pairs.push_back(*outer.row().integer(0) * 10 + *inner.row().integer(0));
  }
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{21, 22, 23, 31, 32, 33}));

  // A cursor dropped half way leaves the statement reset for the next user.
  {
    Cursor half = l.query(sql, {std::int64_t{1}});
    ASSERT_TRUE(half.next());
  }
  EXPECT_EQ(scalar(l, sql, {std::int64_t{3}}), "3");

  // Many distinct texts make the cache drop idle statements, never one in use.
  Cursor held = l.query(sql, {std::int64_t{1}});
  ASSERT_TRUE(held.next());
  for (int i = 0; i < 600; ++i)
    EXPECT_EQ(scalar(l, "SELECT " + std::to_string(i)), std::to_string(i));
  std::vector<std::int64_t> rest{*held.row().integer(0)};
  while (held.next()) rest.push_back(*held.row().integer(0));
  EXPECT_TRUE(held.ok());
  EXPECT_EQ(rest, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(DbTest, MovedCursorKeepsIterating) {
  Lease l = db_->acquire();
  Cursor a = l.query("SELECT 1 UNION ALL SELECT 2");
  ASSERT_TRUE(a.next());
  Cursor b(std::move(a));
  EXPECT_EQ(b.row().integer(0), 1);
  ASSERT_TRUE(b.next());
  EXPECT_EQ(b.row().integer(0), 2);
  EXPECT_FALSE(b.next());
  EXPECT_FALSE(a.next());
}

TEST_F(DbTest, ExecScriptRunsSeveralStatements) {
  Lease l = db_->acquire();
  ExecResult r =
      l.exec_script("CREATE TABLE a (x); INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(scalar(l, "SELECT SUM(x) FROM a"), "3");
  EXPECT_EQ(l.exec_script("INSERT INTO a VALUES (3); SELECT nope FROM a").error,
            "no such column: nope");
  EXPECT_EQ(l.exec("").ok, true);
}

TEST_F(DbTest, TransactionCommitsOrRollsBack) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (n INTEGER)");
  {
    Transaction tx(l);
    ASSERT_TRUE(tx.ok()) << tx.error();
    run(l, "INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "0");
  {
    Transaction tx(l);
    run(l, "INSERT INTO t VALUES (2)");
    EXPECT_TRUE(tx.commit().ok);
  }
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "1");

  // BEGIN IMMEDIATE takes the write lock at once.
  Transaction tx(l);
  Lease other = db_->acquire();
  run(other, "PRAGMA busy_timeout = 0");
  EXPECT_EQ(other.exec("INSERT INTO t VALUES (3)").error, "database is locked");
  run(other, "PRAGMA busy_timeout = 5000");
}

// SQLite ends a transaction by itself on a full disk or an I/O error; what follows must
// not commit piecemeal.
TEST_F(DbTest, StatementsAfterAnAbandonedTransactionFail) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (n INTEGER)");
  {
    Transaction tx(l);
    run(l, "INSERT INTO t VALUES (1)");
    run(l, "ROLLBACK");  // stands in for SQLite's own rollback
    const std::string done = "sql: transaction has already been committed or rolled back";
    EXPECT_EQ(l.exec("INSERT INTO t VALUES (2)").error, done);
    EXPECT_EQ(l.query("SELECT 1").error(), done);
    EXPECT_EQ(tx.commit().error, done);
  }
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "0");
  run(l, "INSERT INTO t VALUES (3)");  // the lease works again once the transaction is gone
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "1");
}

TEST_F(DbTest, AMovedLeaseKeepsItsTransaction) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (n INTEGER)");
  Transaction tx(l);
  Lease moved(std::move(l));
  run(moved, "ROLLBACK");  // SQLite ends the transaction by itself
  // The statements after it must not commit one by one on the lease it moved to.
  EXPECT_EQ(moved.exec("INSERT INTO t VALUES (1)").error,
            "sql: transaction has already been committed or rolled back");
}

TEST_F(DbTest, ALeaseLeftInATransactionIsRolledBackWhenReturned) {
  {
    Lease l = db_->acquire();
    run(l, "CREATE TABLE t (n INTEGER)");
    run(l, "BEGIN");
    run(l, "INSERT INTO t VALUES (1)");
  }
  Lease l = db_->acquire();
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "0");
}

TEST_F(DbTest, ClosedDatabaseFailsEveryStatement) {
  Lease out = db_->acquire();
  run(out, "CREATE TABLE t (n INTEGER)");
  db_->close();
  EXPECT_TRUE(db_->closed());
  Lease l = db_->acquire();
  EXPECT_EQ(l.exec("SELECT 1").error, "sql: database is closed");
  EXPECT_EQ(l.exec_script("SELECT 1").error, "sql: database is closed");
  Cursor c = l.query("SELECT 1");
  EXPECT_FALSE(c.next());
  EXPECT_EQ(c.error(), "sql: database is closed");
  std::string error;
  EXPECT_FALSE(db_->ping(error));
  EXPECT_EQ(error, "sql: database is closed");
  Transaction tx(l);
  EXPECT_FALSE(tx.ok());
  EXPECT_EQ(tx.error(), "sql: database is closed");
  // A lease taken before the close still finishes its work; its connection then closes.
  EXPECT_TRUE(out.exec("INSERT INTO t VALUES (1)").ok);
}

TEST_F(DbTest, ProcessHandleSwapsAtomically) {
  std::string error;
  auto other = Database::open(dir_ + "/other.db", error);
  set_db(db_);
  EXPECT_EQ(db(), db_);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      auto h = db();
      ASSERT_TRUE(h == db_ || h == other);
    }
  });
  for (int i = 0; i < 1000; ++i) set_db(i % 2 ? db_ : other);
  stop = true;
  reader.join();
  set_db(nullptr);
  EXPECT_EQ(db(), nullptr);
}

TEST_F(DbTest, PoolServesConcurrentWriters) {
  {
    Lease l = db_->acquire();
    run(l, "CREATE TABLE t (n INTEGER)");
  }
  constexpr int kThreads = 4;
  constexpr int kRows = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRows; ++i) {
        Lease l = db_->acquire();
        if (!l.exec("INSERT INTO t VALUES (?)", {std::int64_t{t * 1000 + i}}).ok) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  Lease l = db_->acquire();
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), std::to_string(kThreads * kRows));
}

// While one writer holds its transaction, the others (a transaction and a single writing
// statement) wait in the process's lane, never in SQLite's busy handler, and all commit.
TEST_F(DbTest, ConcurrentWritersQueueWithoutBusySleeps) {
  {
    Lease l = db_->acquire();
    run(l, "CREATE TABLE t (n INTEGER)");
  }
  const std::uint64_t sleeps_before = busy_sleeps();
  std::promise<void> begun;
  std::thread holder([&] {
    Lease l = db_->acquire();
    Transaction tx(l);
    begun.set_value();
    ASSERT_TRUE(tx.ok()) << tx.error();
    run(l, "INSERT INTO t VALUES (1)");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past SQLite's first sleeps
    EXPECT_TRUE(tx.commit().ok);
  });
  begun.get_future().wait();
  std::thread in_transaction([&] {
    Lease l = db_->acquire();
    Transaction tx(l);
    ASSERT_TRUE(tx.ok()) << tx.error();
    run(l, "INSERT INTO t VALUES (2)");
    EXPECT_TRUE(tx.commit().ok);
  });
  std::thread single([&] {
    Lease l = db_->acquire();
    ExecResult r = l.exec("INSERT INTO t VALUES (3)");
    EXPECT_TRUE(r.ok) << r.error;
  });
  for (std::thread* t : {&holder, &in_transaction, &single}) t->join();
  EXPECT_EQ(busy_sleeps(), sleeps_before);
  Lease l = db_->acquire();
  EXPECT_EQ(scalar(l, "SELECT group_concat(n) FROM (SELECT n FROM t ORDER BY n)"), "1,2,3");
}

// Transactions queued behind each other commit in groups; one that fails inside its
// group rolls back to its savepoint alone, and the rest of its group commits.
TEST_F(DbTest, AFailingTransactionRollsBackAloneInsideItsGroup) {
  {
    Lease l = db_->acquire();
    run(l, "CREATE TABLE t (n INTEGER PRIMARY KEY)");
    run(l, "CREATE TABLE audit (n INTEGER)");
  }
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  const LaneUse before = db_->lane_use();
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::int64_t n = t * 1000 + i;
        Lease l = db_->acquire();
        Transaction tx(l);
        ASSERT_TRUE(tx.ok()) << tx.error();
        run(l, "INSERT INTO audit VALUES (?)", {n});
        // Every seventh one meets a constraint after its first write and gives up.
        if (n % 7 == 3) {
          EXPECT_FALSE(l.exec("INSERT INTO t VALUES (?), (?)", {n, n}).ok);
          ++refused;
          continue;
        }
        run(l, "INSERT INTO t VALUES (?)", {n});
        const ExecResult r = tx.commit();
        EXPECT_TRUE(r.ok) << r.error;
      }
    });
  }
  for (auto& th : threads) th.join();
  const LaneUse after = db_->lane_use();
  const int kept = kThreads * kEach - refused;
  Lease l = db_->acquire();
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), std::to_string(kept));
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM audit"), std::to_string(kept));
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM audit WHERE n % 7 = 3"), "0");
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t WHERE n NOT IN (SELECT n FROM audit)"), "0");
  // Fewer commits than transactions: they were grouped.
  EXPECT_LT(after.commits - before.commits, static_cast<std::uint64_t>(kThreads * kEach));
  EXPECT_GT(after.commits - before.commits, 0u);
}

// A cursor left open when its transaction ends reads nothing more, and its statement is
// not reused under it by the next transaction.
TEST_F(DbTest, ACursorOpenAtCommitReadsNoFurther) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (n INTEGER)");
  run(l, "INSERT INTO t VALUES (1), (2), (3)");
  std::optional<Cursor> open;
  {
    Transaction tx(l);
    open.emplace(l.query("SELECT n FROM t ORDER BY n"));
    ASSERT_TRUE(open->next());
    ASSERT_TRUE(tx.commit().ok);
  }
  {
    Lease other = db_->acquire();
    Transaction tx(other);
    EXPECT_EQ(scalar(other, "SELECT COUNT(*) FROM t"), "3");
    run(other, "INSERT INTO t VALUES (4)");
    ASSERT_TRUE(tx.commit().ok);
  }
  EXPECT_FALSE(open->next());
  EXPECT_EQ(open->error(), "sql: transaction has already been committed or rolled back");
  open.reset();
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "4");
}

// A log past the threshold is copied back into the file by the handle's own thread while
// every connection stays open, not inside the commit of the writer that crossed it.
TEST_F(DbTest, ALongLogIsCheckpointedByTheHandlesThread) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (b BLOB)");
  EXPECT_EQ(db_->checkpoints(), 0u);
  {
    Transaction tx(l);
    for (int i = 0; i < 5000; ++i) run(l, "INSERT INTO t VALUES (zeroblob(4000))");
    ASSERT_TRUE(tx.commit().ok);
  }
  for (int i = 0; i < 1000 && db_->checkpoints() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(db_->checkpoints(), 1u);
  EXPECT_GT(std::filesystem::file_size(path_), 5000u * 4000u);
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "5000");
}

// A replicated handle leaves the log to the replicator: the same long log is neither
// copied back by the handle's thread nor by the writer, and stays whole in the -wal file.
TEST_F(DbTest, AReplicatedHandleLeavesTheLogToTheReplicator) {
  std::string error;
  auto replicated = Database::open(dir_ + "/replicated.db", error, true);
  ASSERT_TRUE(replicated->ping(error)) << error;
  {
    Lease l = replicated->acquire();
    run(l, "CREATE TABLE t (b BLOB)");
    Transaction tx(l);
    // Past the backlog at which an unreplicated writer copies the log itself.
    for (int i = 0; i < 17000; ++i) run(l, "INSERT INTO t VALUES (zeroblob(4000))");
    ASSERT_TRUE(tx.commit().ok);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(replicated->checkpoints(), 0u);
  EXPECT_LT(std::filesystem::file_size(dir_ + "/replicated.db"), 100u * 4096u);
  EXPECT_GT(std::filesystem::file_size(dir_ + "/replicated.db-wal"), 17000u * 4000u);
  Lease l = replicated->acquire();
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM t"), "17000");
  replicated->close();
}

// Another process's writer still meets the busy timeout, and its sleeps are counted.
TEST_F(DbTest, AnotherProcessWriterStillWaitsInTheBusyHandler) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (n INTEGER)");
  const std::uint64_t sleeps_before = busy_sleeps();
  std::promise<void> begun;
  std::thread outsider([&] {
    // A second handle over the same file stands for another process: it has its own lane.
    std::string error;
    auto other = Database::open(db_->path(), error);
    Lease o = other->acquire();
    Transaction tx(o);
    begun.set_value();
    ASSERT_TRUE(tx.ok()) << tx.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(tx.commit().ok);
  });
  begun.get_future().wait();
  ExecResult r = l.exec("INSERT INTO t VALUES (1)");
  outsider.join();
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_GT(busy_sleeps(), sleeps_before);
}

}  // namespace
}  // namespace kv::store
