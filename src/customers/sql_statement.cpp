#include "customers/sql_statement.hpp"

#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/money.hpp"

namespace kv::customers::sql {

namespace {

std::string balance_column(const store::ColumnSet& columns) {
  return columns.contains("account_balance") ? "IFNULL(account_balance, 0.0)" : "0.0";
}

}  // namespace

store::Statement account_of(std::string_view key, const store::ColumnSet& columns,
                            const std::string& id) {
  return {"SELECT name, " + balance_column(columns) + " FROM customers WHERE " +
              ledger::key_match(key) + " LIMIT 1",
          {id}};
}

store::Statement accounts_with_balance(std::string_view key, const store::ColumnSet& columns) {
  return {"SELECT DISTINCT " + ledger::key_expr(key) + " FROM customers WHERE ABS(" +
              balance_column(columns) + ") >= 0.005 ORDER BY 1",
          {}};
}

store::Statement balance_moves(const std::string& id) {
  return {
      "SELECT h.sale_date, 'CHARGE', h.invoice_number, "
      "CAST(ROUND(IFNULL(h.final_total, 0) * 100) AS INTEGER) FROM sales_history h "
      "WHERE TRIM(UPPER(h.customer_id)) = TRIM(UPPER(?)) AND h.sale_type = '2' AND "
      "substr(h.sale_id, 1, " +
          std::to_string(ledger::kSale.size()) + ") = " + ledger::sql_literal(ledger::kSale) +
          " AND h.status = " + ledger::sql_literal(ledger::kCompletedStatus) +
          " AND NOT EXISTS (SELECT 1 FROM kv_return_lines r WHERE r.return_number = "
          "h.invoice_number) "
          "UNION ALL SELECT m.sale_date, CASE m.kind WHEN " +
          ledger::sql_literal(ledger::kMoneyPayment) +
          " THEN 'PAYMENT' ELSE 'RETURN' END, m.document, CASE m.kind WHEN " +
          ledger::sql_literal(ledger::kMoneyPayment) +
          " THEN -m.amount_cents ELSE m.amount_cents END FROM kv_money m "
          "WHERE m.customer_id = TRIM(UPPER(?)) AND (m.kind = " +
          ledger::sql_literal(ledger::kMoneyPayment) + " OR (m.kind = " +
          ledger::sql_literal(ledger::kMoneyRefund) + " AND m.method = 'ACCOUNT'))",
      {id, id}};
}

}  // namespace kv::customers::sql
