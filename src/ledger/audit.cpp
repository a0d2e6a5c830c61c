/*
 * Keeps the server's own records of who wrote what in SQLite: a table pairing each ledger entry's
 * sale_id with its clerk, and an audit trail that triggers keep append-only. The writers run
 * inside the caller's transaction. audit_value turns store or JSON values into the text the before
 * and after columns hold, and audit_rows builds the filtered reader. The tables come from
 * ensure_audit_tables, so it has to run before any write or read here.
 */
#include "ledger/audit.hpp"

#include "common/clock.hpp"
#include "common/format.hpp"

#include <chrono>
#include <string>
#include <variant>

namespace kv::ledger {

void ensure_audit_tables(store::Lease& conn) {
  // Each statement uses IF NOT EXISTS, so a repeat call changes nothing; the results of exec are
  // not checked.
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_entry_clerks (sale_id TEXT PRIMARY KEY, "
      "clerk_id TEXT NOT NULL)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_audit (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "at TEXT NOT NULL, day TEXT NOT NULL, clerk_id TEXT NOT NULL DEFAULT '', "
      "terminal TEXT NOT NULL DEFAULT '', route TEXT NOT NULL DEFAULT '', action TEXT NOT NULL, "
      "kind TEXT NOT NULL, record TEXT NOT NULL DEFAULT '', field TEXT NOT NULL DEFAULT '', "
      "before TEXT NOT NULL DEFAULT '', after TEXT NOT NULL DEFAULT '', "
      "reason TEXT NOT NULL DEFAULT '')");
  // The page reads a day, a clerk or a record, newest first.
  conn.exec("CREATE INDEX IF NOT EXISTS kv_audit_day ON kv_audit (day, id)");
  // These NOCASE indexes match the COLLATE NOCASE comparisons that audit_rows writes, so those
  // lookups can use them.
  conn.exec("CREATE INDEX IF NOT EXISTS kv_audit_clerk ON kv_audit (clerk_id COLLATE NOCASE, id)");
  conn.exec("CREATE INDEX IF NOT EXISTS kv_audit_record ON kv_audit (record COLLATE NOCASE, id)");
  // Append-only, whoever holds the file open through SQLite.
  conn.exec(
      "CREATE TRIGGER IF NOT EXISTS kv_audit_no_update BEFORE UPDATE ON kv_audit "
      "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END");
  conn.exec(
      "CREATE TRIGGER IF NOT EXISTS kv_audit_no_delete BEFORE DELETE ON kv_audit "
      "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END");
}

store::ExecResult record_entry_clerk(store::Lease& conn, const std::string& sale_id,
                                     const std::string& clerk_id) {
  if (clerk_id.empty()) return store::done();
  // sale_id is the key, so rewriting an entry replaces its clerk rather than failing; an empty
  // clerk leaves any earlier row as it was.
  return conn.exec("INSERT OR REPLACE INTO kv_entry_clerks (sale_id, clerk_id) VALUES (?, ?)",
                   {sale_id, clerk_id});
}

store::Statement delete_entry_clerks_under(const std::string& invoice_number) {
  return {
      "DELETE FROM kv_entry_clerks WHERE sale_id IN (SELECT sale_id FROM sales_history WHERE "
      "invoice_number = ?)",
      {invoice_number}};
}

store::Statement delete_entry_clerk(const std::string& sale_id) {
  return {"DELETE FROM kv_entry_clerks WHERE sale_id = ?", {sale_id}};
}

store::ExecResult audit(store::Lease& conn, const AuditRow& row) {
  // One clock reading feeds both at and day.
  const SystemTime now = std::chrono::system_clock::now();
  return conn.exec(
      "INSERT INTO kv_audit (at, day, clerk_id, terminal, route, action, kind, record, field, "
      "before, after, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {datetime_mmddyyyy_hms(now), date_mmddyyyy(now), row.origin.clerk_id, row.origin.terminal,
       row.origin.route, row.action, row.kind, row.record, row.field, row.before, row.after,
       row.reason});
}

std::string audit_value(const store::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<double>(&value)) return format_g(*number);
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
  // NULL and blobs become empty.
  return "";
}

std::string audit_value(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  if (value.is_number()) return format_g(value.to_number<double>());
  if (value.is_null()) return "";
  // Booleans, arrays and objects fall through to format_v.
  return format_v(value);
}

store::Statement audit_rows(const AuditFilter& filter, std::int64_t limit) {
  store::Statement st{
      "SELECT id, at, day, clerk_id, terminal, route, action, kind, record, field, before, "
      "after, reason FROM kv_audit WHERE 1",
      {}};
  const auto match = [&st](std::string_view column, const std::string& value,
                           std::string_view collation = "") {
    if (value.empty()) return;
    // A clerk filter of "ab" adds " AND clerk_id = ? COLLATE NOCASE" and binds "ab".
    st.sql.append(" AND ").append(column).append(" = ?").append(collation);
    st.params.emplace_back(value);
  };
  match("day", filter.day);
  // Clerk ids and record keys as typed, in any letter case.
  match("clerk_id", filter.clerk, " COLLATE NOCASE");
  match("record", filter.record, " COLLATE NOCASE");
  match("kind", filter.kind);
  // Written in: a paged listing counts the statement without its LIMIT and its arguments.
  st.sql += " ORDER BY id DESC LIMIT " + std::to_string(limit);
  return st;
}

}  // namespace kv::ledger
