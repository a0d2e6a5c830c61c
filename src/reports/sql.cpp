/*
 * Builds each report query as a store::Statement, the SQL text plus its positional parameters.
 * Ledger fragments (year and month conditions, revenue filters, the trimmed sale date) are spliced
 * into formatted text. Each builder then appends those fragments' params in the order their SQL
 * appears, so moving a fragment within a query means moving its append too. today() supplies the
 * year and month that every period filter is built from.
 */
#include "reports/sql.hpp"

#include "common/clock.hpp"
#include "common/text.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

namespace kv::reports::sql {

namespace {

void append(store::Params& to, const store::Params& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// A column the driver reads as a number: NULL and text do not.
std::string is_number(std::string_view column) {
  // Tests the stored type, so a number kept as text, such as '12.5', fails the test just like
  // NULL.
  return fmt::format("typeof({}) IN ('integer', 'real')", column);
}

// The LEFT JOIN keeps lines whose part number matches no part. Their cost then comes out as 0
// through IFNULL.
constexpr std::string_view kLedgerJoin =
    " FROM sales_history h JOIN sales_items i ON i.sale_id = h.sale_id "
    "LEFT JOIN parts p ON TRIM(UPPER(i.part_number)) = TRIM(UPPER(p.part_number))";

// The financial rows h of the current year (trimmed date ending with the year).
store::Statement financial_year_rows(const Today& t) {
  // Held and opening rows are left out, along with cancelled orders. The year condition's params
  // ride along after the filter text, which has none of its own.
  store::Statement year = ledger::ends_with_year(t.year);
  return {ledger::revenue_filter("h", {.held_status = false, .opening = false}) + " AND " +
              ledger::not_cancelled_order() + " AND " + year.sql,
          std::move(year.params)};
}

// The year's ledger lines every column of which the statements read: trimmed date d,
// part number, line total, line cost, the header's tax and number, and the line's rowid
// (which line of an invoice number comes first).
store::Statement readable_year_lines(const Today& t, std::string_view more_conditions = "") {
  store::Statement rows = financial_year_rows(t);
  // Only lines whose total, quantity, cost and header tax are stored as numbers are kept, so no
  // sum mixes in text. more_conditions is pasted after these as-is, so it must begin with " AND".
  rows.sql = "SELECT " + ledger::trimmed_sale_date() +
             " AS d, i.part_number AS part_number, i.line_total AS line_total, "
             "i.quantity * IFNULL(p.cost, 0.0) AS line_cost, h.tax_amount AS tax, "
             "h.invoice_number AS number, i.rowid AS line" +
             std::string(kLedgerJoin) + " WHERE " + rows.sql + " AND " + is_number("i.line_total") +
             " AND " + is_number("i.quantity") + " AND " + is_number("IFNULL(p.cost, 0.0)") +
             " AND " + is_number("h.tax_amount") + std::string(more_conditions);
  return rows;
}

// Quotes are added without escaping any inside, so this only suits the ledger constants it is
// given here.
std::string quoted(std::string_view text) {
  return fmt::format("'{}'", text);
}

}  // namespace

// Takes positions from an MM/DD/YYYY text: the first two characters give the month, and offset 6
// onward gives the year.
Today today() {
  const std::string d = today_mmddyyyy();
  return {d.substr(6), d.substr(0, 2)};
}

// ---- Financial statements

store::Statement account_totals(const Today& t) {
  // The inner query maps each line to an account: the labour part goes to the labour code, stock
  // type WG to wholegoods, and everything else to parts. It then sums per code and sale date, and
  // the outer query totals those groups. {0} appears twice in the text, so month.params is
  // appended twice before the year rows' params.
  const store::Statement rows = financial_year_rows(t);
  const store::Statement month = ledger::begins_with_month(t.month, "g.d");
  store::Statement q;
  q.sql = fmt::format(
      "SELECT g.code, TOTAL(CASE WHEN {0} THEN g.sales END), "
      "TOTAL(CASE WHEN {0} THEN g.cost END), TOTAL(g.sales), TOTAL(g.cost) FROM ("
      "SELECT CASE WHEN i.part_number = {1} THEN '{2}' WHEN p.stock_type = 'WG' THEN '{3}' "
      "ELSE '{4}' END AS code, {5} AS d, SUM(i.line_total) AS sales, "
      "SUM(i.quantity * IFNULL(p.cost, 0.0)) AS cost{6} WHERE {7} GROUP BY code, h.sale_date) g "
      "WHERE g.sales IS NOT NULL AND g.cost IS NOT NULL GROUP BY g.code",
      month.sql, quoted(ledger::kLabor), kLaborAccount, kWholegoodsAccount, kPartsAccount,
      ledger::trimmed_sale_date(), kLedgerJoin, rows.sql);
  append(q.params, month.params);
  append(q.params, month.params);
  append(q.params, rows.params);
  return q;
}

store::Statement dfs_months(const Today& t) {
  // Only lines whose leading month number is 1-12 and whose part number is not NULL reach the
  // sums.
  const std::string month_number = ledger::leading_month_number(ledger::trimmed_sale_date());
  store::Statement lines = readable_year_lines(
      t, " AND i.part_number IS NOT NULL AND " + month_number + " BETWEEN 1 AND 12");
  store::Statement q;
  // The month rows carry labour, delivery, parts revenue and parts cost, with 0 tax. The UNION ALL
  // row has month 0 and only the tax. In the grouped subquery, MIN(l.line) makes SQLite take each
  // invoice number's tax from its lowest-rowid line, so each invoice's tax is counted once.
  q.sql = fmt::format(
      "WITH l AS ({0}) "
      "SELECT {1} AS month, TOTAL(CASE WHEN l.part_number = {2} THEN l.line_total END), "
      "TOTAL(CASE WHEN l.part_number = {3} THEN l.line_total END), "
      "TOTAL(CASE WHEN {4} THEN l.line_total END), TOTAL(CASE WHEN {4} THEN l.line_cost END), 0 "
      "FROM l GROUP BY month "
      "UNION ALL SELECT 0, 0, 0, 0, 0, TOTAL(f.tax) FROM "
      "(SELECT MIN(l.line), l.tax FROM l GROUP BY l.number) f",
      lines.sql, ledger::leading_month_number("l.d"), quoted(ledger::kLabor),
      quoted(ledger::kDelivery), ledger::parts_lines_filter("l"));
  // The lines CTE holds every parameter; the other spliced fragments are plain text.
  q.params = std::move(lines.params);
  return q;
}

store::Statement financial_sums(const Today& t) {
  // The f CTE keeps one row per invoice number for tax. The month's tax is judged by the date of
  // that first line, through the f.d condition.
  store::Statement lines = readable_year_lines(t);
  const store::Statement in_month = ledger::begins_with_month(t.month, "l.d");
  const store::Statement first_in_month = ledger::begins_with_month(t.month, "f.d");
  store::Statement q;
  q.sql = fmt::format(
      "WITH l AS ({0}), f AS (SELECT MIN(l.line), l.tax, l.d FROM l GROUP BY l.number) "
      "SELECT TOTAL(l.line_total), TOTAL(l.line_cost), "
      "TOTAL(CASE WHEN {1} THEN l.line_total END), TOTAL(CASE WHEN {1} THEN l.line_cost END), "
      "(SELECT TOTAL(f.tax) FROM f), (SELECT TOTAL(CASE WHEN {2} THEN f.tax END) FROM f) "
      "FROM l",
      lines.sql, in_month.sql, first_in_month.sql);
  q.params = std::move(lines.params);
  // in_month appears twice in the text, then first_in_month once, matching this order.
  append(q.params, in_month.params);
  append(q.params, in_month.params);
  append(q.params, first_in_month.params);
  return q;
}

store::Statement cash_takings(const Today& t) {
  // A NULL sale type counts as '' and so is included. Only the header's final total is summed, not
  // its lines.
  store::Statement rows = financial_year_rows(t);
  rows.sql = "SELECT TOTAL(h.final_total) FROM sales_history h WHERE " + rows.sql +
             " AND IFNULL(h.sale_type, '') != '2'";
  return rows;
}

store::Statement receivables_as_real() {
  // CAST turns balances stored as text into numbers; with no customers, the sum is 0.
  return {"SELECT IFNULL(SUM(CAST(account_balance AS REAL)), 0) FROM customers", {}};
}

store::Statement receivables() {
  return {"SELECT COALESCE(SUM(account_balance), 0) FROM customers", {}};
}

// ---- Analysis reports

store::Statement customer_sales(const Today& t) {
  // Columns come out as key, year total, month total, matching CustomerSales. Params go month
  // first, then year, as their text appears; revenue_filter adds none.
  const store::Statement month = ledger::begins_with_month(t.month, "h.sale_date");
  const store::Statement year = ledger::year_condition(t.year);
  store::Statement q;
  q.sql = fmt::format(
      "SELECT TRIM(UPPER(h.customer_id)), TOTAL(h.final_total), "
      "TOTAL(CASE WHEN {} THEN h.final_total END) FROM sales_history h WHERE {} AND {} "
      "AND h.customer_id IS NOT NULL AND {} AND {} GROUP BY TRIM(UPPER(h.customer_id))",
      month.sql, ledger::revenue_filter("h", {.held_status = false}), year.sql,
      is_number("h.final_total"), ledger::not_cancelled_order());
  append(q.params, month.params);
  append(q.params, year.params);
  return q;
}

namespace {

// The first non-NULL of the candidate columns the table has, keeping its type.
std::string first_present(const store::ColumnSet& cols,
                          std::initializer_list<std::string_view> candidates) {
  // For example, a table with id and cust_id but no customer_id gives a COALESCE of those two
  // followed by NULL; a table with none of the candidates gives a bare NULL.
  std::string terms;
  for (std::string_view c : candidates) {
    if (!cols.contains(c)) continue;
    terms += store::quote_identifier(c) + ", ";
  }
  return terms.empty() ? "NULL" : "COALESCE(" + terms + "NULL)";
}

}  // namespace

store::Statement customer_contacts(const store::ColumnSet& cols) {
  // The leading 0 keeps the OR chain valid, so a column set that adds no terms filters nothing.
  // 9e999 reads as infinity in SQLite, so each term matches a REAL of plus or minus infinity.
  std::string non_finite;
  for (const std::string& c : cols.names()) {
    const std::string q = store::quote_identifier(c);
    non_finite += fmt::format(" OR (typeof({0}) = 'real' AND {0} IN (9e999, -9e999))", q);
  }
  return {fmt::format("SELECT {}, {}, {} FROM customers WHERE NOT (0{})",
                      first_present(cols, {"customer_id", "id", "cust_id"}),
                      first_present(cols, {"name", "customer_name", "cust_name"}),
                      first_present(cols, {"phone1", "phone", "cust_phone"}), non_finite),
          {}};
}

namespace {

// A parts column read as a real number: 0.0 when NULL or the empty text.
std::string real_of(std::string_view column) {
  // For example, NULL and '' both give 0.0, and '3' gives 3.0.
  return fmt::format("CAST(COALESCE(NULLIF({}, ''), 0.0) AS REAL)", column);
}

// The filter arrives trimmed and upper-cased from filter_param and is compared against the column
// treated the same way.
void add_source(store::Statement& q, const std::string& source) {
  if (source.empty()) return;
  q.sql += " AND TRIM(UPPER(source)) = ?";
  q.params.push_back(source);
}

}  // namespace

// Only parts with positive stock are listed; extended is quantity times cost. A blank or NULL
// stock type counts as 'ST'. The type param is pushed before the source param, in text order.
store::Statement stock_on_hand(const std::string& source, const std::string& type) {
  store::Statement q{
      "SELECT COALESCE(part_number, ''), COALESCE(description, ''), COALESCE(source, ''), " +
          real_of("quantity_on_hand") + ", " + real_of("cost") + ", " +
          real_of("quantity_on_hand") + " * " + real_of("cost") +
          ", COALESCE(NULLIF(TRIM(last_sale_date), ''), 'NEVER') FROM parts WHERE " +
          real_of("quantity_on_hand") + " > 0",
      {}};
  if (!type.empty()) {
    q.sql += " AND COALESCE(NULLIF(stock_type, ''), 'ST') = ?";
    q.params.push_back(type);
  }
  add_source(q, source);
  q.sql += " ORDER BY source, part_number";
  return q;
}

store::Statement fast_movers(const std::string& source) {
  store::Statement q{
      "SELECT COALESCE(part_number, ''), COALESCE(description, ''), COALESCE(source, ''), " +
          real_of("quantity_on_hand") + ", " + real_of("cost") + ", " + real_of("ytd_sales") +
          " FROM parts WHERE " + real_of("ytd_sales") + " > 0",
      {}};
  add_source(q, source);
  // Sorted by the same real reading of ytd_sales as the filter, largest first.
  q.sql += " ORDER BY " + real_of("ytd_sales") + " DESC LIMIT 25";
  return q;
}

// Reads the six columns in the order fast_movers selects them and never returns an empty result.
std::optional<json::SortedObject> read_fast_mover(store::RowReader& r) {
  json::SortedObject row;
  row["part_number"] = r.text(0);
  row["description"] = r.text(1);
  row["source"] = r.text(2);
  row["qty"] = r.number(3);
  row["cost"] = r.number(4);
  row["ytd_sales"] = r.number(5);
  return row;
}

}  // namespace kv::reports::sql
