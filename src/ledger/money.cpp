/*
 * Keeps the drawer's money rows in kv_money: it creates and upgrades the table, inserts one row
 * per move, lists a document's rows, and reverses what a document still holds. reverse_money reads
 * the nets per method and account, then writes negating rows through write_money on the same
 * connection, so the reversal shares the caller's transaction.
 */
#include "ledger/money.hpp"

#include "store/columns.hpp"

#include "store/row_reader.hpp"

#include <algorithm>
#include <cmath>

namespace kv::ledger {

bool is_tender_method(std::string_view method) {
  return std::ranges::find(kTenderMethods, method) != std::end(kTenderMethods);
}

std::int64_t to_cents(double amount) {
  // 0.125 becomes 12.5 cents and rounds to 13; -0.125 rounds to -13.
  return std::llround(amount * 100.0);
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
  // The CREATE above skips an existing table, so without adding customer_id to an older table the
  // INSERT in write_money, which names that column, would fail.
  store::ensure_columns(conn, kLater);
  // money_of and reverse_money both look rows up by document.
  conn.exec("CREATE INDEX IF NOT EXISTS kv_money_document ON kv_money (document)");
}

store::ExecResult write_money(store::Lease& conn, const MoneyMove& move) {
  return conn.exec(
      "INSERT INTO kv_money (sale_date, kind, document, method, amount_cents, tendered_cents, "
      "change_cents, reference, clerk_id, customer_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {move.sale_date, move.kind, move.document, move.method, move.amount_cents,
       move.tendered_cents, move.change_cents, move.reference, move.clerk_id, move.customer_id});
}

store::Statement money_of(const std::string& document) {
  return {
      "SELECT kind, method, amount_cents, tendered_cents, change_cents, reference "
      "FROM kv_money WHERE document = ? ORDER BY id",
      {document}};
}

MoneyReversal reverse_money(store::Lease& conn, const std::string& document, std::string_view kind,
                            const std::string& sale_date, const std::string& clerk_id) {
  MoneyReversal out;
  // Set even when every net is already zero, so a document reversed before reports money but
  // reverses nothing.
  out.had_money = store::exists(conn, {"SELECT 1 FROM kv_money WHERE document = ?", {document}});
  // CASH +5000, CARD +2000 and an earlier CARD -2000 leave one net, CASH 5000; HAVING drops the
  // zero CARD net, and MIN(id) keeps the order in which the methods first appeared.
  auto nets = store::read_rows(
      conn,
      {"SELECT method, customer_id, SUM(amount_cents) FROM kv_money WHERE document = ? "
       "GROUP BY method, customer_id HAVING SUM(amount_cents) <> 0 ORDER BY MIN(id)",
       {document}},
      store::read_record<MoneyNet>);
  if (!nets.ok()) {
    out.error = nets.error;
    // Nothing has been written yet, so reversed stays empty.
    return out;
  }
  for (const MoneyNet& net : nets.rows) {
    auto r = write_money(conn, {.kind = std::string(kind),
                                .document = document,
                                .method = net.method,
                                .amount_cents = -net.amount_cents,
                                .sale_date = sale_date,
                                .clerk_id = clerk_id,
                                .customer_id = net.customer_id});
    if (!r) {
      // Rows already written stay until the caller's transaction is rolled back; reversed stays
      // empty.
      out.error = r.error;
      return out;
    }
  }
  // The nets as read, positive for money that came in; the rows written carry their negation.
  out.reversed = std::move(nets.rows);
  return out;
}

}  // namespace kv::ledger
