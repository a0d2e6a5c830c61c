/*
 * Voids posted invoices instead of deleting them. void_entries sets the status of the sale
 * headers, and record_void keeps the reason in kv_voids.
 */
#include "ledger/voids.hpp"

#include "ledger/ledger.hpp"

namespace kv::ledger {

void ensure_voids_table(store::Lease& conn) {
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_voids (invoice_number TEXT PRIMARY KEY, "
      "reason TEXT NOT NULL, clerk_id TEXT NOT NULL DEFAULT '', "
      "at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')))");
}

store::ExecResult void_entries(store::Lease& conn, const std::string& invoice_number) {
  // Only headers whose sale_id starts with kSale change. The prefix length comes from kSale's
  // size, and kSale is compared as an SQL literal.
  return conn.exec(
      "UPDATE sales_history SET status = ? WHERE invoice_number = ? AND substr(sale_id, 1, " +
          std::to_string(kSale.size()) + ") = " + sql_literal(kSale),
      {std::string(kVoidStatus), invoice_number});
}

store::ExecResult record_void(store::Lease& conn, const VoidRecord& record) {
  // invoice_number is the table's primary key, so voiding a number a second time fails this
  // insert.
  return conn.exec("INSERT INTO kv_voids (invoice_number, reason, clerk_id) VALUES (?, ?, ?)",
                   {record.invoice_number, record.reason, record.clerk_id});
}

}  // namespace kv::ledger
