/*
 * Builds the SQL text and bound arguments for the stored-invoice search, the journal and the sales
 * reports. Callers pass text and dates only as arguments, never spliced into the SQL. period_rows
 * and year_rows supply a WHERE condition over sales_history h. over_rows and over_part_lines wrap
 * a SELECT around that condition: either over the headers alone, or over their part lines i with
 * the part master p. The SELECT constants are shared, so the period and year queries return the
 * same columns in the same order. Arguments are appended in the same order as their placeholders.
 */
#include "invoicing/queries.hpp"

#include "store/keys.hpp"
#include "store/ledger.hpp"
#include "store/ledger_periods.hpp"

namespace kv::invoicing::queries {

namespace {

// The customer of a header, matched on the normalised id.
std::string join_customer(const std::string& customer_key) {
  // The LEFT JOIN keeps headers whose customer id matches no customer; c.name is then NULL, which
  // the selects turn into 'CASH SALE'.
  return " LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = " +
         store::key_expr(customer_key, "c");
}

// The arguments must be added in the order their ? placeholders appear in the SQL.
void append(store::Params& to, const store::Params& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// The period's revenue rows h.
Query period_rows(const std::string& date) {
  // Narrows the period's rows to revenue rows; the period's own arguments are moved into the
  // result.
  ledger::Condition period = ledger::period_condition(date);
  return {period.sql + " AND " + ledger::revenue_filter(), std::move(period.params)};
}

// The year's revenue rows, with every opening balance whatever its date.
Query year_rows(const std::string& date) {
  // The year comes from the last date piece. The parentheses are needed because AND binds tighter
  // than OR: without them the revenue filter would apply only to the 'YTD-INIT' rows.
  ledger::Condition y = ledger::year_condition(ledger::date_pieces(date).back());
  return {
      "(" + y.sql + " OR h.invoice_number = 'YTD-INIT') AND " + ledger::revenue_filter_no_opening(),
      std::move(y.params)};
}

// The arguments are copied, so the same rows query can feed several selects.
Query over_rows(std::string_view select, const Query& rows) {
  return {std::string(select) + " FROM sales_history h WHERE " + rows.sql, rows.params};
}

// The part lines i of the selected rows, each costed from the part master p.
Query over_part_lines(std::string_view select, const Query& rows,
                      std::string_view more_joins = "") {
  // The parts join is a LEFT JOIN, so a line with no part master row still counts, its cost taken
  // as 0. Extra joins go before WHERE so they can be referred to in the select.
  return {std::string(select) +
              " FROM sales_history h JOIN sales_items i ON i.sale_id = h.sale_id "
              "LEFT JOIN parts p ON TRIM(UPPER(i.part_number)) = TRIM(UPPER(p.part_number))" +
              std::string(more_joins) + " WHERE " + rows.sql + " AND " +
              ledger::parts_lines_filter("i"),
          rows.params};
}

// IFNULL around each SUM makes a period with no rows report 0 instead of NULL.
constexpr std::string_view kHeaderSums =
    "SELECT IFNULL(SUM(h.final_total), 0), IFNULL(SUM(h.labor_charges), 0), "
    "IFNULL(SUM(h.delivery_charges), 0), IFNULL(SUM(h.tax_amount), 0)";
constexpr std::string_view kRetailAndCost =
    "SELECT IFNULL(SUM(i.line_total), 0), IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0)";

// Left-pads with zeros to two characters (UTF-8 characters, not bytes).
std::string pad2(const std::string& s) {
  std::size_t chars = 0;
  // Counts only bytes that do not match 10xxxxxx, which are the UTF-8 continuation bytes, so each
  // character counts once. For example, "3" becomes "03", while "12" and longer strings are
  // returned unchanged.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars >= 2 ? s : std::string(2 - chars, '0') + s;
}

}  // namespace

std::string part_lines_of_sale() {
  return "SELECT i.part_number, i.quantity FROM sales_items i WHERE i.sale_id = ? AND " +
         ledger::parts_lines_filter("i");
}

std::string customer_where(const std::string& key) {
  return " WHERE " + store::key_expr(key) + " = TRIM(UPPER(?))";
}

// Returns only held invoices ('STORED'), newest first, at most 50. With empty text every held
// invoice qualifies. Otherwise the text is matched as a substring of the customer's name, phone1
// or customer id, and the caller must upper-case it to match.
Query stored_search(const std::string& text, const std::string& customer_key) {
  Query q{
      "SELECT h.sale_id, h.invoice_number, h.sale_date, h.customer_id, "
      "COALESCE(c.name, 'CASH SALE'), COALESCE(h.make, ''), COALESCE(h.model, ''), "
      "COALESCE(h.work_desc, ''), COALESCE(h.sale_type, '1'), IFNULL(h.subtotal, 0.0), "
      "IFNULL(h.labor_charges, 0.0), IFNULL(h.delivery_charges, 0.0), "
      "IFNULL(h.tax_amount, 0.0), IFNULL(h.final_total, 0.0) FROM sales_history h" +
          join_customer(customer_key) + " WHERE h.status = 'STORED'",
      {}};
  if (!text.empty()) {
    q.sql += " AND (UPPER(c.name) LIKE ? OR UPPER(c.phone1) LIKE ? OR UPPER(h.customer_id) LIKE ?)";
    const std::string pattern = "%" + text + "%";
    q.params = {pattern, pattern, pattern};
  }
  q.sql += " ORDER BY h.sale_date DESC, h.invoice_number DESC LIMIT 50";
  return q;
}

// Lines come back in entry order (rowid); labour and delivery travel in the header.
Query stored_lines(const std::string& sale_id) {
  return {
      "SELECT COALESCE(i.part_number, ''), COALESCE(i.description, ''), "
      "IFNULL(i.quantity, 0.0), IFNULL(i.sell_price, 0.0), IFNULL(i.line_total, 0.0) "
      "FROM sales_items i WHERE i.sale_id = ? AND " +
          ledger::parts_lines_filter("i") + " ORDER BY i.rowid",
      {sale_id}};
}

// Each filter is added only when its input is non-empty. An invoice value is compared against both
// the number and the sale id, so it is bound twice. The customer text is matched as a substring,
// and at most 1000 rows come back.
Query journal_search(const std::string& invoice, const std::string& date,
                     const std::string& customer, const std::string& customer_key) {
  Query q{
      "SELECT COALESCE(h.invoice_number, h.sale_id, ''), COALESCE(h.sale_date, ''), "
      "COALESCE(c.name, 'CASH SALE'), COALESCE(h.make, ''), COALESCE(h.model, ''), "
      "COALESCE(h.work_desc, ''), COALESCE(h.final_total, 0.0) FROM sales_history h" +
          join_customer(customer_key) + " WHERE " + ledger::revenue_filter(),
      {}};
  if (!invoice.empty()) {
    q.sql += " AND (h.invoice_number = ? OR h.sale_id = ?)";
    append(q.params, {invoice, invoice});
  }
  if (!date.empty()) {
    ledger::Condition period = ledger::period_condition(date);
    q.sql += " AND " + period.sql;
    append(q.params, period.params);
  }
  if (!customer.empty()) {
    q.sql += " AND (TRIM(UPPER(c.name)) LIKE ? OR TRIM(UPPER(h.customer_id)) LIKE ?)";
    const std::string pattern = "%" + customer + "%";
    append(q.params, {pattern, pattern});
  }
  q.sql += " ORDER BY h.sale_date DESC, h.invoice_number DESC LIMIT 1000";
  return q;
}

Query journal_header(const std::string& invoice) {
  return {
      "SELECT COALESCE(invoice_number, ''), COALESCE(sale_date, ''), COALESCE(make, ''), "
      "COALESCE(model, ''), COALESCE(work_desc, ''), COALESCE(final_total, 0.0), "
      "COALESCE(tax_amount, 0.0) FROM sales_history WHERE invoice_number = ? OR sale_id = ?",
      {invoice, invoice}};
}

// Finds lines whose sale_id equals the value, or lines of the first header carrying it as invoice
// number, so either identifier reloads the lines.
Query journal_lines(const std::string& invoice) {
  return {
      "SELECT IFNULL(quantity, 0.0), COALESCE(part_number, ''), COALESCE(description, ''), "
      "IFNULL(sell_price, 0.0), IFNULL(line_total, 0.0) FROM sales_items WHERE sale_id = ? "
      "OR sale_id = (SELECT sale_id FROM sales_history WHERE invoice_number = ? LIMIT 1) "
      "ORDER BY rowid",
      {invoice, invoice}};
}

// An empty date means today. When the date has three pieces and a two-digit last one, such as 3,
// 5, 24, the result is "03/05/2024". Two pieces such as 3, 24 give "03/2024". Any other shape is
// returned as given.
std::string report_date(std::string_view given, const std::string& today) {
  std::string d(given);
  if (d.empty()) d = today;
  const auto p = ledger::date_pieces(d);
  if (p.size() == 3 && p[2].size() == 2) return pad2(p[0]) + "/" + pad2(p[1]) + "/20" + p[2];
  if (p.size() == 2 && p[1].size() == 2) return pad2(p[0]) + "/20" + p[1];
  return d;
}

Query period_sums(const std::string& date) {
  return over_rows(kHeaderSums, period_rows(date));
}

Query period_retail_and_cost(const std::string& date) {
  return over_part_lines(kRetailAndCost, period_rows(date));
}

// Uses the same sums as the period query, over the year's rows, so the result lines up column for
// column with period_sums.
Query year_sums(const std::string& date) {
  return over_rows(kHeaderSums, year_rows(date));
}

Query year_retail_and_cost(const std::string& date) {
  return over_part_lines(kRetailAndCost, year_rows(date));
}

// Lines of one invoice keep their entry order (rowid) within the stated order.
Query parts_report(const std::string& date, const std::string& customer_key) {
  // NULLIF turns a blank name or id into NULL, so a blank name falls back to the id and then to
  // 'CASH SALE'.
  Query q = over_part_lines(
      "SELECT h.invoice_number, h.sale_date, i.part_number, i.description, i.quantity, "
      "IFNULL(p.cost, 0.0), i.sell_price, i.line_total, "
      "COALESCE(NULLIF(TRIM(c.name), ''), NULLIF(TRIM(h.customer_id), ''), 'CASH SALE')",
      period_rows(date), join_customer(customer_key));
  q.sql += " ORDER BY h.sale_date ASC, h.invoice_number ASC, i.rowid ASC";
  return q;
}

// COUNT(h.sale_id) counts the period's revenue headers, not their lines.
Query summary_sums(const std::string& date) {
  return over_rows(
      "SELECT IFNULL(SUM(h.final_total), 0), IFNULL(SUM(h.subtotal), 0), "
      "IFNULL(SUM(h.labor_charges), 0), IFNULL(SUM(h.delivery_charges), 0), "
      "IFNULL(SUM(h.tax_amount), 0), COUNT(h.sale_id)",
      period_rows(date));
}

Query summary_cost_and_quantity(const std::string& date) {
  return over_part_lines(
      "SELECT IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0), IFNULL(SUM(i.quantity), 0)",
      period_rows(date));
}

// The clause is appended verbatim and gets no arguments of its own, so only the period's arguments
// are bound.
Query maintenance_count(const std::string& date, std::string_view clause) {
  ledger::Condition period = ledger::period_condition(date);
  return {"SELECT COUNT(*) FROM sales_history h WHERE " + period.sql +
              " AND h.invoice_number = 'MAINT'" + std::string(clause),
          std::move(period.params)};
}

}  // namespace kv::invoicing::queries
