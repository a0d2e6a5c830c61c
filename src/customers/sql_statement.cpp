/*
 * Builds the SQL behind an account statement. account_of reads the name and current balance, and
 * accounts_with_balance lists the keys still owing or in credit. balance_moves unions ledger
 * charges with drawer payments and account refunds, each in signed cents. balance_column lets the
 * first two run on tables without an account_balance column.
 */
#include "customers/sql_statement.hpp"

#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/money.hpp"

namespace kv::customers::sql {

namespace {

// Without the column every row reads 0.0, so accounts_with_balance then returns no rows and
// account_of reports a balance of 0.
std::string balance_column(const store::ColumnSet& columns) {
  return columns.contains("account_balance") ? "IFNULL(account_balance, 0.0)" : "0.0";
}

}  // namespace

store::Statement account_of(std::string_view key, const store::ColumnSet& columns,
                            const std::string& id) {
  // LIMIT 1 keeps one row even when several accounts match the key.
  return {"SELECT name, " + balance_column(columns) + " FROM customers WHERE " +
              ledger::key_match(key) + " LIMIT 1",
          {id}};
}

store::Statement accounts_with_balance(std::string_view key, const store::ColumnSet& columns) {
  // Half a cent is the cutoff: a balance of 0.004 or -0.004 is left out, and 0.01 or -0.01 is
  // listed. DISTINCT lists a repeated key once, and ORDER BY 1 sorts on the key expression.
  return {"SELECT DISTINCT " + ledger::key_expr(key) + " FROM customers WHERE ABS(" +
              balance_column(columns) + ") >= 0.005 ORDER BY 1",
          {}};
}

store::Statement balance_moves(const std::string& id) {
  const std::string sale = ledger::sql_literal(ledger::kMoneySale);
  // IFNULL makes a sale with no matching tender rows sum to 0, which the outer cents <> 0 filter
  // then drops.
  const std::string account_net =
      "(SELECT IFNULL(SUM(m.amount_cents), 0) FROM kv_money m WHERE m.document = "
      "h.invoice_number AND m.method = " +
      ledger::sql_literal(ledger::kTenderAccount) + " AND m.kind IN (" + sale + ", " +
      ledger::sql_literal(ledger::kMoneyVoid) + "))";
  // When a sale has any tender rows, only its account tender counts. A type-2 sale of 12.50 paid
  // wholly in cash gives 0 and is dropped, while one with no tenders gives ROUND(12.50 * 100) =
  // 1250. Payments come out negative and account refunds positive.
  const std::string has_tenders =
      "EXISTS (SELECT 1 FROM kv_money m WHERE m.document = h.invoice_number AND m.kind = " + sale +
      ")";
  // What a sale put on the account: its account tender when it has tenders (a replaced
  // number's voided ones net out), else the whole total of a charge sale.
  return {"SELECT * FROM (SELECT h.sale_date, 'CHARGE', h.invoice_number, CASE WHEN " +
              has_tenders + " THEN " + account_net +
              " WHEN h.sale_type = '2' THEN CAST(ROUND(IFNULL(h.final_total, 0) * 100) AS INTEGER) "
              "ELSE 0 END AS cents FROM sales_history h "
              "WHERE TRIM(UPPER(h.customer_id)) = TRIM(UPPER(?)) AND "
              "substr(h.sale_id, 1, " +
              std::to_string(ledger::kSale.size()) + ") = " + ledger::sql_literal(ledger::kSale) +
              " AND h.status = " + ledger::sql_literal(ledger::kCompletedStatus) +
              " AND NOT EXISTS (SELECT 1 FROM kv_return_lines r WHERE r.return_number = "
              "h.invoice_number)) WHERE cents <> 0 "
              "UNION ALL SELECT m.sale_date, CASE m.kind WHEN " +
              ledger::sql_literal(ledger::kMoneyPayment) +
              " THEN 'PAYMENT' ELSE 'RETURN' END, m.document, CASE m.kind WHEN " +
              ledger::sql_literal(ledger::kMoneyPayment) +
              " THEN -m.amount_cents ELSE m.amount_cents END FROM kv_money m "
              "WHERE m.customer_id = TRIM(UPPER(?)) AND (m.kind = " +
              ledger::sql_literal(ledger::kMoneyPayment) +
              " OR (m.kind = " + ledger::sql_literal(ledger::kMoneyRefund) +
              " AND m.method = " + ledger::sql_literal(ledger::kTenderAccount) + "))",
          {id, id}};
}

}  // namespace kv::customers::sql
