/*
 * Gives tests a raw SQLite connection to a database file, beside the server's own store layer. A
 * failure to open, prepare or step is recorded as a gtest failure, and the call returns an empty
 * or zero result instead of throwing. rows reads every column as text, or nullopt for NULL. scalar
 * takes the first cell of that result. run binds a store::Statement's parameters and steps it to
 * the end, counting rows. Stmt finalizes each prepared statement at scope end, and Impl closes the
 * connection.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kv::test {

struct TestDb::Impl {
  sqlite3* db = nullptr;
  ~Impl() { sqlite3_close_v2(db); }
};

namespace {

// A prepared statement that finalizes itself.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  Stmt(sqlite3* db, std::string_view sql) {
    // The length is passed explicitly, so the view need not be null-terminated and only its own
    // bytes are prepared.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db) << "\n  " << sql;
  }
  ~Stmt() { sqlite3_finalize(st); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
};

}  // namespace

TestDb::TestDb(const std::string& path) : impl_(std::make_unique<Impl>()) {
  if (sqlite3_open_v2(path.c_str(), &impl_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK)
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(impl_->db);
  // A 5 s busy timeout makes this connection wait on locks held by the server's connection rather
  // than fail at once with SQLITE_BUSY.
  sqlite3_busy_timeout(impl_->db, 5000);
}

TestDb::~TestDb() = default;

void TestDb::exec(std::string_view sql) {
  char* error = nullptr;
  const std::string text(sql);
  // sqlite3_exec needs a null-terminated string, hence the copy; it runs every statement in the
  // text in turn.
  if (sqlite3_exec(impl_->db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << "\n  " << sql;
  }
  sqlite3_free(error);
}

std::vector<std::vector<std::optional<std::string>>> TestDb::rows(std::string_view sql) {
  std::vector<std::vector<std::optional<std::string>>> out;
  Stmt s(impl_->db, sql);
  // A failed prepare has already been recorded; the caller gets no rows.
  if (s.st == nullptr) return out;
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    auto& row = out.emplace_back();
    for (int i = 0; i < sqlite3_column_count(s.st); ++i) {
      // NULL stays distinct from empty text.
      if (sqlite3_column_type(s.st, i) == SQLITE_NULL) {
        row.emplace_back(std::nullopt);
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.st, i));
        // The length comes from sqlite3_column_bytes, so text holding NUL bytes is kept whole.
        row.emplace_back(
            std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s.st, i))));
      }
    }
  }
  if (rc != SQLITE_DONE)
    ADD_FAILURE() << "query failed: " << sqlite3_errmsg(impl_->db) << "\n  " << sql;
  return out;
}

std::optional<std::string> TestDb::scalar(std::string_view sql) {
  auto all = rows(sql);
  // No row, no column and a NULL first cell all give nullopt alike.
  if (all.empty() || all.front().empty()) return std::nullopt;
  return all.front().front();
}

std::size_t TestDb::run(const store::Statement& st) {
  Stmt s(impl_->db, st.sql);
  if (s.st == nullptr) return 0;
  for (std::size_t i = 0; i < st.params.size(); ++i) {
    // SQLite parameter indexes start at 1.
    const int n = static_cast<int>(i + 1);
    const store::Param& p = st.params[i];
    // A parameter of any other alternative is left unbound, which SQLite treats as NULL.
    if (const auto* t = std::get_if<std::string>(&p))
      sqlite3_bind_text64(s.st, n, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (const auto* d = std::get_if<double>(&p))
      sqlite3_bind_double(s.st, n, *d);
    else if (const auto* v = std::get_if<std::int64_t>(&p))
      sqlite3_bind_int64(s.st, n, *v);
  }
  std::size_t count = 0;
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    // Each column is read as text, as a reader of the rows would read it, though the values are
    // dropped.
    for (int i = 0; i < sqlite3_column_count(s.st); ++i) sqlite3_column_text(s.st, i);
    ++count;
  }
  if (rc != SQLITE_DONE)
    ADD_FAILURE() << "statement failed: " << sqlite3_errmsg(impl_->db) << "\n  " << st.sql;
  return count;
}

}  // namespace kv::test
