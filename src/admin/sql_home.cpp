/*
 * Builds the parameterised SQL statements that the home screen reads: the day's drawer takings by
 * tender, the day's posted invoices that have no drawer rows, and one row of counts. Each function
 * takes the day's date and gets its date condition from ledger::period_condition. It then splices
 * that condition's SQL text together with ledger constants written as SQL literals. The
 * condition's values travel as bound parameters, so each statement's parameter list must follow
 * the order of the `?` placeholders in its text.
 */
#include "admin/sql_home.hpp"

#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "ledger/money.hpp"
#include "ledger/voids.hpp"

namespace kv::admin::sql {

namespace {

// A condition that alias `h`'s sale_id begins with the ledger's kSale prefix, compared over
// exactly that prefix's length; `h` is pasted in as it stands, so it must be an alias of the query
// it goes into.
std::string posted(std::string_view h) {
  return "substr(" + std::string(h) + ".sale_id, 1, " + std::to_string(ledger::kSale.size()) +
         ") = " + ledger::sql_literal(ledger::kSale);
}

}  // namespace

store::Statement tenders_of_day(const std::string& date) {
  // A tender that came back whole (a voided charge) took nothing.
  return {
      "SELECT method, SUM(amount_cents) FROM kv_money WHERE sale_date = ? GROUP BY method "
      "HAVING SUM(amount_cents) <> 0",
      {date}};
}

// Invoices with any kv_money row for their document are left out, so tenders_of_day and this query
// never count the same invoice. final_total is in currency units; ROUND comes before the integer
// cast because, for example, 19.99 * 100 is 1998.999… in floating point and a bare CAST would give
// 1998 rather than 1999.
store::Statement untendered_of_day(const std::string& date) {
  store::Statement day = ledger::period_condition(date);
  // GROUP BY 1 groups by this CASE column, so there is at most one row for account and one for
  // cash.
  return {"SELECT CASE WHEN h.sale_type = '2' THEN " + ledger::sql_literal(ledger::kTenderAccount) +
              " ELSE " + ledger::sql_literal(ledger::kTenderCash) +
              " END, "
              "SUM(CAST(ROUND(IFNULL(h.final_total, 0) * 100) AS INTEGER)) FROM sales_history h "
              "WHERE " +
              day.sql + " AND " + posted("h") + " AND h.status IS NOT " +
              ledger::sql_literal(ledger::kVoidStatus) +
              " AND NOT EXISTS (SELECT 1 FROM kv_money m WHERE m.document = h.invoice_number) "
              "GROUP BY 1",
          day.params};
}

store::Statement day_counts(const std::string& date) {
  store::Statement day = ledger::period_condition(date);
  // The parameters start empty because day.sql is spliced into the text three times, and each
  // splice needs its own copy of the values, in text order.
  store::Statement q{
      "SELECT (SELECT COUNT(*) FROM sales_history h WHERE " + day.sql + " AND " + posted("h") +
          " AND h.status = " + ledger::sql_literal(ledger::kCompletedStatus) +
          " AND NOT EXISTS (SELECT 1 FROM kv_return_lines r WHERE r.return_number = "
          "h.invoice_number)), "
          "(SELECT ROUND(IFNULL(SUM(h.final_total), 0.0), 2) FROM sales_history h WHERE " +
          day.sql + " AND " + posted("h") +
          " AND h.status = " + ledger::sql_literal(ledger::kCompletedStatus) +
          " AND NOT EXISTS (SELECT 1 FROM kv_return_lines r WHERE r.return_number = "
          "h.invoice_number)), "
          "(SELECT COUNT(DISTINCT r.return_number) FROM kv_return_lines r JOIN sales_history h "
          "ON h.invoice_number = r.return_number WHERE " +
          day.sql + "), " +
          "(SELECT COUNT(*) FROM kv_voids WHERE date(at, 'localtime') = date('now', "
          "'localtime')), "
          "(SELECT COUNT(*) FROM sales_history h WHERE h.sale_type = " +
          ledger::sql_literal(ledger::kWebSaleType) +
          " AND h.status = " + ledger::sql_literal(ledger::kPending) + "), " +
          "(SELECT COUNT(*) FROM pd_tickets WHERE status = 'PENDING' AND pickup_date = ?)",
      {}};
  // Three copies of the day's values go in, for the sales count, the sales total and the returns
  // subqueries, and then `date` for the pickups placeholder. The voids subquery compares with the
  // database's own current local date, and the web-orders subquery takes no parameters.
  for (int i = 0; i < 3; ++i) q.params.insert(q.params.end(), day.params.begin(), day.params.end());
  q.params.push_back(date);
  return q;
}

}  // namespace kv::admin::sql
