#include "ledger/money.hpp"

#include "store/columns.hpp"

#include <algorithm>

namespace kv::ledger {

bool is_tender_method(std::string_view method) {
  return std::ranges::find(kTenderMethods, method) != std::end(kTenderMethods);
}

void ensure_money_table(store::Lease& conn) {
  // `id` orders the moves: a drawer close records the last one it counted.
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_money (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')), "
      "sale_date TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, document TEXT NOT NULL, "
      "method TEXT NOT NULL, amount_cents INTEGER NOT NULL, "
      "tendered_cents INTEGER NOT NULL DEFAULT 0, change_cents INTEGER NOT NULL DEFAULT 0, "
      "reference TEXT NOT NULL DEFAULT '', clerk_id TEXT NOT NULL DEFAULT '', "
      "customer_id TEXT NOT NULL DEFAULT '')");
  // A table made before the column existed.
  static constexpr store::ColumnFact kLater[] = {
      {"kv_money", "customer_id", "TEXT NOT NULL DEFAULT ''"}};
  store::ensure_columns(conn, kLater);
  conn.exec("CREATE INDEX IF NOT EXISTS kv_money_document ON kv_money (document)");
}

store::ExecResult write_money(store::Lease& conn, const MoneyMove& move) {
  return conn.exec(
      "INSERT INTO kv_money (sale_date, kind, document, method, amount_cents, tendered_cents, "
      "change_cents, reference, clerk_id, customer_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {move.sale_date, move.kind, move.document, move.method, move.amount_cents,
       move.tendered_cents, move.change_cents, move.reference, move.clerk_id, move.customer_id});
}

}  // namespace kv::ledger
