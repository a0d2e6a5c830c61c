/*
 * Stores returns against the sales they take back. ensure_returns_table creates kv_return_lines
 * and its indexes. write_return_link adds one row for each returned line.
 */
#include "ledger/returns.hpp"

namespace kv::ledger {

void ensure_returns_table(store::Lease& conn) {
  // The time column defaults to the current UTC time as ISO text. Part number and clerk default to
  // empty text.
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_return_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "return_number TEXT NOT NULL, original_number TEXT NOT NULL, "
      "original_item_id INTEGER NOT NULL, part_number TEXT NOT NULL DEFAULT '', "
      "quantity REAL NOT NULL, refund_method TEXT NOT NULL, clerk_id TEXT NOT NULL DEFAULT '', "
      "at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')))");
  // One index per side of the link, so a lookup by original invoice or by return number avoids a
  // full scan.
  conn.exec(
      "CREATE INDEX IF NOT EXISTS kv_return_lines_original ON kv_return_lines (original_number)");
  conn.exec("CREATE INDEX IF NOT EXISTS kv_return_lines_return ON kv_return_lines (return_number)");
}

store::ExecResult write_return_link(store::Lease& conn, const ReturnLink& link) {
  // The values bind in the order of the column list above.
  return conn.exec(
      "INSERT INTO kv_return_lines (return_number, original_number, original_item_id, "
      "part_number, quantity, refund_method, clerk_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {link.return_number, link.original_number, link.original_item_id, link.part_number,
       link.quantity, link.refund_method, link.clerk_id});
}

}  // namespace kv::ledger
