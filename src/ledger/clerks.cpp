/*
 * Reads and writes the kv_clerks table through the store's statement helpers. ensure_clerk_table
 * creates the table at start-up, the finders map rows onto Clerk through the columns in kColumns,
 * and the writers bind a Clerk's fields as parameters. The secret column is not in kColumns, so it
 * comes back only through active_clerk_secret and is written only by insert_clerk and
 * update_clerk.
 */
#include "ledger/clerks.hpp"

#include "store/row_reader.hpp"

#include <fmt/format.h>

namespace kv::ledger {

namespace {

// These follow the order of the fields Clerk describes; secret is not among them, so find_clerk
// and all_clerks never return it.
constexpr std::string_view kColumns = "id, name, role, active, created, changed";

}  // namespace

bool is_role(std::string_view role) {
  return role == kRoleClerk || role == kRoleManager;
}

// Both timestamps default to the current UTC time in the same text form, so an insert that names
// neither gets equal created and changed values.
void ensure_clerk_table(store::Lease& conn) {
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_clerks (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
      "role TEXT NOT NULL, secret TEXT NOT NULL, active INTEGER NOT NULL DEFAULT 1, "
      "created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')), "
      "changed TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')))");
}

bool any_clerks(store::Lease& conn) {
  return store::exists(conn, {"SELECT 1 FROM kv_clerks LIMIT 1", {}});
}

std::optional<Clerk> find_clerk(store::Lease& conn, const std::string& id) {
  return store::read_one(conn,
                         {fmt::format("SELECT {} FROM kv_clerks WHERE id = ?", kColumns), {id}},
                         store::read_record<Clerk>)
      .value;
}

std::optional<std::vector<Clerk>> all_clerks(store::Lease& conn) {
  auto found =
      store::read_rows(conn, {fmt::format("SELECT {} FROM kv_clerks ORDER BY id", kColumns), {}},
                       store::read_record<Clerk>);
  // A failed read gives nullopt, while an empty table gives an empty vector.
  if (!found.ok()) return std::nullopt;
  return std::move(found.rows);
}

std::optional<std::string> active_clerk_secret(store::Lease& conn, const std::string& id) {
  return store::read_one(conn, {"SELECT secret FROM kv_clerks WHERE id = ? AND active = 1", {id}},
                         store::read_record<std::string>)
      .value;
}

store::ExecResult insert_clerk(store::Lease& conn, const Clerk& clerk, const std::string& secret) {
  return conn.exec("INSERT INTO kv_clerks (id, name, role, secret, active) VALUES (?, ?, ?, ?, ?)",
                   {clerk.id, clerk.name, clerk.role, secret, clerk.active});
}

store::ExecResult update_clerk(store::Lease& conn, const Clerk& clerk,
                               const std::optional<std::string>& secret) {
  // COALESCE keeps the stored secret when the bound value is NULL (the monostate bound for no
  // secret). changed is stamped afresh on every update, and created is never touched.
  return conn.exec(
      "UPDATE kv_clerks SET name = ?, role = ?, active = ?, secret = COALESCE(?, secret), "
      "changed = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id = ?",
      {clerk.name, clerk.role, clerk.active,
       secret ? store::Param(*secret) : store::Param(std::monostate{}), clerk.id});
}

// A failed query yields zero, the same as having no active manager.
std::int64_t active_managers(store::Lease& conn) {
  return store::read_one(conn,
                         {"SELECT COUNT(*) FROM kv_clerks WHERE active = 1 AND role = ?",
                          {std::string(kRoleManager)}},
                         store::read_record<std::int64_t>)
      .value.value_or(0);
}

}  // namespace kv::ledger
