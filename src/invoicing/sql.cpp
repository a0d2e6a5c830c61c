/*
 * Builds the SQL text and bound parameters for posting, held invoices, the journal and the sales
 * reports, and decodes some of their rows. Statements are put together from ledger fragments:
 * period_rows and year_rows pick the revenue headers, over_rows and over_part_lines put a select
 * over them, and each fragment's parameters are appended in the order its placeholders appear in
 * the text. Year sums can go on from kept totals: year_walk_goes_on checks that the new headers
 * sort after the kept ones, and sums_after adds them after a kept row in the order a whole walk
 * would. year_walk_goes_on is the only function here that runs a query.
 */
#include "invoicing/sql.hpp"

#include "common/text.hpp"

#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "ledger/voids.hpp"

#include <fmt/format.h>

namespace kv::invoicing::sql {

namespace {

// Placeholders are positional, so parameters must be appended in the same order their SQL pieces
// are appended.
void append(store::Params& to, const store::Params& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// The period's revenue rows h.
store::Statement period_rows(const std::string& date) {
  // Only the period condition binds values; the revenue and cancelled-order filters add text
  // alone.
  store::Statement period = ledger::period_condition(date);
  return {period.sql + " AND " + ledger::revenue_filter() + " AND " + ledger::not_cancelled_order(),
          std::move(period.params)};
}

// The year's revenue rows, with every opening balance whatever its date.
store::Statement year_rows(const std::string& date) {
  // The last date piece is the year. The OR is parenthesised so that it cannot escape the ANDs
  // that follow it, and revenue_filter is told not to treat the opening balance itself.
  store::Statement y = ledger::year_condition(ledger::date_pieces(date).back());
  return {"(" + y.sql + " OR h.invoice_number = '" + std::string(ledger::kOpeningNumber) +
              "') AND " + ledger::revenue_filter("h", {.opening = false}) + " AND " +
              ledger::not_cancelled_order(),
          std::move(y.params)};
}

// `headers` names sales_history as h, with a choice of path when one is needed.
store::Statement over_rows(std::string_view select, const store::Statement& rows,
                           std::string_view headers = "sales_history h") {
  // The rows' parameters are copied, since the same Statement may feed more than one select.
  return {std::string(select) + " FROM " + std::string(headers) + " WHERE " + rows.sql,
          rows.params};
}

// The part lines i of the selected rows, each costed from the part master p.
store::Statement over_part_lines(std::string_view select, const store::Statement& rows,
                                 std::string_view more_joins = "",
                                 std::string_view headers = "sales_history h") {
  // The parts join is a LEFT JOIN on trimmed, upper-cased numbers, so a line with no parts row is
  // still counted; its cost reads as NULL. more_joins lands before WHERE, so it can add a join.
  return {std::string(select) + " FROM " + std::string(headers) +
              " JOIN sales_items i ON i.sale_id = h.sale_id "
              "LEFT JOIN parts p ON TRIM(UPPER(i.part_number)) = TRIM(UPPER(p.part_number))" +
              std::string(more_joins) + " WHERE " + rows.sql + " AND " +
              ledger::parts_lines_filter("i"),
          rows.params};
}

// IFNULL around each SUM gives 0 rather than NULL when no rows match.
constexpr std::string_view kHeaderSums =
    "SELECT IFNULL(SUM(h.final_total), 0), IFNULL(SUM(h.labor_charges), 0), "
    "IFNULL(SUM(h.delivery_charges), 0), IFNULL(SUM(h.tax_amount), 0)";
// A line whose part has no cost counts at 0.0 cost but keeps its retail total.
constexpr std::string_view kRetailAndCost =
    "SELECT IFNULL(SUM(i.line_total), 0), IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0)";

// Left-pads with zeros to two characters (UTF-8 characters, not bytes).
std::string pad2(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "3" gives "03",
  // while "12" and "123" come back unchanged.
  std::size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars >= 2 ? s : std::string(2 - chars, '0') + s;
}

}  // namespace

// ---- Posting

store::Statement number_in_use(const std::string& number) {
  // LIMIT 1: only whether any header holds the number matters.
  return {"SELECT 1 FROM sales_history WHERE invoice_number = ? LIMIT 1", {number}};
}

store::Statement stored_under(const std::string& number) {
  // Only a header with the STORED status counts as held here.
  return {"SELECT 1 FROM sales_history WHERE invoice_number = ? AND status = '" +
              std::string(ledger::kStoredStatus) + "' LIMIT 1",
          {number}};
}

// stored_number is the primary key, so each held number maps to one posted invoice.
store::Statement create_posted_from_stored() {
  return {
      "CREATE TABLE IF NOT EXISTS kv_posted_from_stored (stored_number TEXT PRIMARY KEY, "
      "invoice_number TEXT NOT NULL, posted_date TEXT NOT NULL)",
      {}};
}

store::Statement remember_posted_from_stored(const std::string& stored_number,
                                             const std::string& invoice_number,
                                             const std::string& date) {
  // OR REPLACE makes a later post of the same held number overwrite the earlier mapping instead of
  // failing on the key.
  return {
      "INSERT OR REPLACE INTO kv_posted_from_stored (stored_number, invoice_number, "
      "posted_date) VALUES (?, ?, ?)",
      {stored_number, invoice_number, date}};
}

store::Statement posted_from_stored(const std::string& stored_number) {
  return {"SELECT invoice_number FROM kv_posted_from_stored WHERE stored_number = ?",
          {stored_number}};
}

store::Statement posted_under(const std::string& number) {
  // The sale id prefix is compared with substr over exactly kSale's length. IS NOT lets headers
  // with a NULL status through, where != would drop them.
  return {
      "SELECT sale_id, TRIM(UPPER(COALESCE(customer_id, ''))), COALESCE(sale_type, ''), "
      "final_total FROM sales_history WHERE invoice_number = ? AND substr(sale_id, 1, " +
          std::to_string(ledger::kSale.size()) + ") = '" + std::string(ledger::kSale) +
          "' AND status IS NOT " + ledger::sql_literal(ledger::kVoidStatus),
      {number}};
}

std::optional<PostedSale> read_posted_sale(store::RowReader& r) {
  // Unreadable columns read as nothing: the sale is still taken back as far as it can be.
  PostedSale sale;
  // Fields are read through copies of r, and the total has a reader of its own, so a bad total is
  // detected by itself and only resets the total. A PostedSale is always returned.
  store::RowReader lenient = r;
  sale.sale_id = lenient.text(0);
  sale.customer_id = lenient.text(1);
  sale.sale_type = lenient.text(2);
  store::RowReader total = r;
  sale.total = total.optional_number(3);
  if (!total.ok()) sale.total.reset();
  return sale;
}

store::Statement part_lines_of_sale(const std::string& sale_id) {
  // Only part lines pass parts_lines_filter, so labour or other lines never touch stock.
  return {"SELECT i.part_number, i.quantity FROM sales_items i WHERE i.sale_id = ? AND " +
              ledger::parts_lines_filter("i"),
          {sale_id}};
}

store::Statement sell_part(const PSIItem& item, const std::string& date,
                           const std::string& invoice_number, const std::string& customer_name) {
  // In SQL, every SET expression reads the row as it was before the update: with 10 on hand and
  // qty 3, old_on_hand becomes 10, quantity_on_hand 7 and ytd_sales rises by 3. Parameters follow
  // the placeholders, with the part number last for key_match.
  return {
      "UPDATE parts SET old_on_hand = IFNULL(quantity_on_hand, 0), "
      "quantity_on_hand = IFNULL(quantity_on_hand, 0) - ?, "
      "ytd_sales = IFNULL(ytd_sales, 0) + ?, last_sale_date = ?, last_invoice = ?, "
      "customer_name = ? WHERE " +
          ledger::key_match("part_number"),
      {item.qty, item.qty, date, invoice_number, customer_name, item.part_number}};
}

store::Statement unsell_part(const SoldLine& line) {
  // This reverses only the quantity and ytd_sales; the stamps and old_on_hand stay as they are.
  return {
      "UPDATE parts SET quantity_on_hand = IFNULL(quantity_on_hand, 0) + ?, "
      "ytd_sales = IFNULL(ytd_sales, 0) - ? WHERE " +
          ledger::key_match("part_number"),
      {line.quantity, line.quantity, line.part_number}};
}

store::Statement charge_sales(std::string_view key, const std::string& customer_id, double total,
                              const std::string& date, const std::string& invoice_number) {
  // The customer id is bound last, after the three SET values, to fill key_match's placeholder.
  return {
      "UPDATE customers SET ytd_sales = IFNULL(ytd_sales, 0) + ?, last_sale_date = ?, "
      "last_invoice = ? WHERE " +
          ledger::key_match(key),
      {total, date, invoice_number, customer_id}};
}

store::Statement customer_on_file(std::string_view key, const std::string& customer_id) {
  return {"SELECT 1 FROM customers WHERE " + ledger::key_match(key) + " LIMIT 1", {customer_id}};
}

store::Statement uncharge_sales(std::string_view key, const std::string& customer_id,
                                double total) {
  // IFNULL makes a NULL ytd_sales count as 0 before the total comes off.
  return {
      "UPDATE customers SET ytd_sales = IFNULL(ytd_sales, 0) - ? WHERE " + ledger::key_match(key),
      {total, customer_id}};
}

store::Statement move_balance(std::string_view key, const std::string& customer_id, double amount) {
  // IFNULL makes a NULL balance count as 0; the sign of amount picks the direction.
  return {"UPDATE customers SET account_balance = IFNULL(account_balance, 0) + ? WHERE " +
              ledger::key_match(key),
          {amount, customer_id}};
}

// ---- Stored invoices and the journal

store::Statement stored_search(const std::string& text, std::string_view customer_key) {
  // A held invoice with no customer row shows the cash-sale name, and a missing sale type reads as
  // '1'.
  store::Statement q{
      "SELECT h.sale_id, h.invoice_number, h.sale_date, h.customer_id, "
      "COALESCE(c.name, " +
          ledger::sql_literal(ledger::kCashSale) +
          "), COALESCE(h.make, ''), COALESCE(h.model, ''), "
          "COALESCE(h.work_desc, ''), COALESCE(h.sale_type, '1'), IFNULL(h.subtotal, 0.0), "
          "IFNULL(h.labor_charges, 0.0), IFNULL(h.delivery_charges, 0.0), "
          "IFNULL(h.tax_amount, 0.0), IFNULL(h.final_total, 0.0) FROM sales_history h" +
          ledger::join_customer(customer_key) + " WHERE h.status = '" +
          std::string(ledger::kStoredStatus) + "'",
      {}};
  if (!text.empty()) {
    // The same pattern is bound to all three LIKEs, and it replaces the empty parameter list.
    q.sql += " AND (UPPER(c.name) LIKE ? OR UPPER(c.phone1) LIKE ? OR UPPER(h.customer_id) LIKE ?)";
    const std::string pattern = "%" + text + "%";
    q.params = {pattern, pattern, pattern};
  }
  // Newest first, with the invoice number breaking ties, and no more than 50 rows.
  q.sql += " ORDER BY " + ledger::newest_first("h.sale_date") + ", h.invoice_number DESC LIMIT 50";
  return q;
}

// Lines come back in entry order (rowid); labour and delivery travel in the header.
store::Statement stored_lines(const std::string& sale_id) {
  return {
      "SELECT COALESCE(i.part_number, ''), COALESCE(i.description, ''), "
      "IFNULL(i.quantity, 0.0), IFNULL(i.sell_price, 0.0), IFNULL(i.line_total, 0.0) "
      "FROM sales_items i WHERE i.sale_id = ? AND " +
          ledger::parts_lines_filter("i") + " ORDER BY i.rowid",
      {sale_id}};
}

store::Statement journal_search(const std::string& invoice, const std::string& date,
                                const std::string& customer, std::string_view customer_key,
                                const std::vector<std::string>* customer_keys) {
  // A header without an invoice number is shown under its sale id. The revenue filter is called
  // with void_status off.
  store::Statement q{
      "SELECT COALESCE(h.invoice_number, h.sale_id, ''), COALESCE(h.sale_date, ''), "
      "COALESCE(c.name, " +
          ledger::sql_literal(ledger::kCashSale) +
          "), COALESCE(h.make, ''), COALESCE(h.model, ''), "
          "COALESCE(h.work_desc, ''), COALESCE(h.final_total, 0.0) FROM sales_history h" +
          ledger::join_customer(customer_key) + " WHERE " +
          ledger::revenue_filter("h", {.void_status = false}),
      {}};
  if (!invoice.empty()) {
    // The text given may be an invoice number or a sale id.
    q.sql += " AND (h.invoice_number = ? OR h.sale_id = ?)";
    append(q.params, {invoice, invoice});
  }
  if (!date.empty()) {
    // The period's parameters go after the invoice pair, in the order the text is built.
    store::Statement period = ledger::period_condition(date);
    q.sql += " AND " + period.sql;
    append(q.params, period.params);
  }
  if (!customer.empty()) {
    q.sql += " AND (TRIM(UPPER(c.name)) LIKE ? OR TRIM(UPPER(h.customer_id)) LIKE ?)";
    const std::string pattern = "%" + customer + "%";
    append(q.params, {pattern, pattern});
    // The IN list is only added when a customer is searched for. It narrows to the given ids while
    // keeping the LIKE test, so the result is the same as without it; the ids are bound after the
    // two patterns, one placeholder each.
    if (customer_keys != nullptr) {
      std::string list;
      for (const std::string& key : *customer_keys) {
        list += list.empty() ? "?" : ", ?";
        q.params.push_back(key);
      }
      q.sql += " AND TRIM(UPPER(h.customer_id)) IN (" + list + ")";
    }
  }
  // Same order as the held search, capped at 1000 rows.
  q.sql +=
      " ORDER BY " + ledger::newest_first("h.sale_date") + ", h.invoice_number DESC LIMIT 1000";
  return q;
}

store::Statement journal_customer_keys(const std::string& customer, std::string_view customer_key) {
  // Asks for kJournalKeys + 1 (101) ids, so the caller can tell that more than 100 match.
  return ledger::customer_like_keys("%" + customer + "%", customer_key, kJournalKeys + 1);
}

store::Statement journal_header(const std::string& invoice) {
  // Matches on invoice number or sale id; the column order is the one read_journal_header expects.
  return {
      "SELECT COALESCE(invoice_number, ''), COALESCE(sale_date, ''), COALESCE(make, ''), "
      "COALESCE(model, ''), COALESCE(work_desc, ''), COALESCE(final_total, 0.0), "
      "COALESCE(tax_amount, 0.0), COALESCE(customer_id, ''), COALESCE(sale_type, '') "
      "FROM sales_history WHERE invoice_number = ? OR sale_id = ?",
      {invoice, invoice}};
}

// Number, date and total are not shown, but a header they cannot be read from is
// unreadable all the same.
std::optional<JournalHeader> read_journal_header(store::RowReader& r) {
  r.text(0);
  r.text(1);
  // Make, model and work description fill the first three fields; tax, customer and sale type are
  // set below from their columns.
  JournalHeader h{r.text(2), r.text(3), r.text(4), 0, {}, {}};
  r.number(5);
  h.tax_amount = r.number(6);
  h.customer_id = r.text(7);
  h.sale_type = r.text(8);
  return h;
}

store::Statement journal_lines(const std::string& invoice) {
  // A line belongs either to the sale id given, or to the sale id of the first header holding that
  // invoice number.
  return {
      "SELECT IFNULL(quantity, 0.0), COALESCE(part_number, ''), COALESCE(description, ''), "
      "IFNULL(sell_price, 0.0), IFNULL(line_total, 0.0) FROM sales_items WHERE sale_id = ? "
      "OR sale_id = (SELECT sale_id FROM sales_history WHERE invoice_number = ? LIMIT 1) "
      "ORDER BY rowid",
      {invoice, invoice}};
}

// ---- Sales reports

std::string report_date(std::string_view given, const std::string& today) {
  // An empty date means today.
  std::string d(given);
  if (d.empty()) d = today;
  const auto p = ledger::date_pieces(d);
  // A two-digit year gets "20" in front and the other pieces are padded: the pieces 3, 5 and 24
  // give 03/05/2024, and 3 and 24 give 03/2024. Any other shape is returned as given.
  if (p.size() == 3 && p[2].size() == 2) return pad2(p[0]) + "/" + pad2(p[1]) + "/20" + p[2];
  if (p.size() == 2 && p[1].size() == 2) return pad2(p[0]) + "/20" + p[1];
  return d;
}

store::Statement period_sums(const std::string& date) {
  return over_rows(kHeaderSums, period_rows(date));
}

store::Statement period_retail_and_cost(const std::string& date) {
  return over_part_lines(kRetailAndCost, period_rows(date));
}

store::Statement year_sums(const std::string& date) {
  return over_rows(kHeaderSums, year_rows(date));
}

store::Statement year_retail_and_cost(const std::string& date) {
  return over_part_lines(kRetailAndCost, year_rows(date));
}

namespace {

// The headers added since a mark are found by rowid, not through the year's index.
constexpr std::string_view kAddedHeaders = "sales_history h NOT INDEXED";

// Whether rows added after header `from_header` all come after the kept ones in the
// year statements' walk (see year_sums_after).
bool year_walk_goes_on(store::Lease& conn, const std::string& date, std::int64_t from_header) {
  // year_condition's parameters are bound after ?1 and ?2, so its plain ? placeholders take the
  // numbers that follow.
  const std::string year = ledger::date_pieces(date).back();
  const store::Statement in_year = ledger::year_condition(year);
  store::Params params{from_header, "/" + year};
  append(params, in_year.params);
  // substr(-5) keeps the last five characters of a date ("/2024" of "03/05/2024"). The first
  // EXISTS finds a new header of the year that dates before a kept one; the second finds an
  // opening balance dated outside the year.
  auto c = conn.query(
      "SELECT EXISTS (SELECT 1 FROM sales_history h NOT INDEXED WHERE h.rowid > ?1 AND "
      "substr(h.sale_date, -5) = ?2 AND EXISTS (SELECT 1 FROM sales_history o WHERE "
      "substr(o.sale_date, -5) = ?2 AND o.sale_date COLLATE NOCASE > h.sale_date COLLATE NOCASE "
      "AND o.rowid <= ?1)) OR EXISTS (SELECT 1 FROM sales_history h WHERE h.invoice_number = '" +
          std::string(ledger::kOpeningNumber) + "' AND NOT " + in_year.sql + ")",
      params);
  // If no row comes back the answer is false, so the sums are then taken whole.
  return c.next() && c.row().integer(0) == 0;
}

// `select` (the kept sums' columns c0.. after the order keys o1..) over the kept row and
// the rows of `added` (the same keys and values), in key order. The kept row's keys are
// NULLs, so each key compares with its column's own collation, as the column's index does.
store::Statement sums_after(std::string_view sums, std::string_view kept_row,
                            const store::Params& kept, const store::Statement& added,
                            std::string_view order) {
  // The kept row's parameters come first because its ? placeholders come first in the text. Its o1
  // of 0 sorts it before every added row, whose o1 is 1, so the kept sums are added first and the
  // new rows then follow in walk order.
  store::Statement q{fmt::format("SELECT {} FROM (SELECT {} UNION ALL {} ORDER BY {})", sums,
                                 kept_row, added.sql, order),
                     kept};
  append(q.params, added.params);
  return q;
}

}  // namespace

std::optional<store::Statement> year_sums_after(store::Lease& conn, const std::string& date,
                                                std::int64_t from_header,
                                                const store::Params& kept) {
  // Four kept values, one for each sum. Any other count, or new rows that would not follow the
  // kept ones, means the sums are taken whole.
  if (kept.size() != 4 || !year_walk_goes_on(conn, date, from_header)) return std::nullopt;
  store::Statement added = over_rows(
      "SELECT 1, h.sale_date, h.rowid, h.final_total, h.labor_charges, h.delivery_charges, "
      "h.tax_amount",
      year_rows(date), kAddedHeaders);
  // Appended after year_rows' parameters, because this placeholder comes last in the text.
  added.sql += " AND h.rowid > ?";
  added.params.push_back(from_header);
  return sums_after(
      "IFNULL(SUM(c0), 0), IFNULL(SUM(c1), 0), IFNULL(SUM(c2), 0), IFNULL(SUM(c3), 0)",
      "0 AS o1, NULL AS o2, 0 AS o3, ? AS c0, ? AS c1, ? AS c2, ? AS c3", kept, added,
      "1, 2 COLLATE NOCASE, 3");
}

std::optional<store::Statement> year_retail_and_cost_after(store::Lease& conn,
                                                           const std::string& date,
                                                           std::int64_t from_header,
                                                           const store::Params& kept) {
  // Two kept values: retail and cost.
  if (kept.size() != 2 || !year_walk_goes_on(conn, date, from_header)) return std::nullopt;
  // The seven order keys are: constant 1, header date, header rowid, part number, quantity, line
  // total and line rowid. Then come the two values to sum.
  store::Statement added = over_part_lines(
      "SELECT 1, h.sale_date, h.rowid, i.part_number, i.quantity, i.line_total, i.rowid, "
      "i.line_total, i.quantity * IFNULL(p.cost, 0.0)",
      year_rows(date), "", kAddedHeaders);
  added.sql += " AND h.rowid > ?";
  added.params.push_back(from_header);
  return sums_after("IFNULL(SUM(c0), 0), IFNULL(SUM(c1), 0)",
                    "0 AS o1, NULL AS o2, 0 AS o3, NULL AS o4, NULL AS o5, NULL AS o6, 0 AS o7, "
                    "? AS c0, ? AS c1",
                    kept, added, "1, 2 COLLATE NOCASE, 3, 4, 5, 6, 7");
}

const std::vector<std::string>& year_sums_walk() {
  // Static, so the reference returned stays valid.
  static const std::vector<std::string> walk{
      "MULTI-INDEX OR", "SEARCH h USING INDEX kv_sales_history_period",
      "SEARCH h USING INDEX kv_sales_history_invoice_number"};
  return walk;
}

const std::vector<std::string>& year_retail_and_cost_walk() {
  static const std::vector<std::string> walk{
      "MULTI-INDEX OR", "SEARCH h USING INDEX kv_sales_history_period",
      "SEARCH h USING INDEX kv_sales_history_invoice_number", "kv_sales_items_sale_id (sale_id=?)"};
  return walk;
}

// Lines of one invoice keep their entry order (rowid) within the stated order.
store::Statement parts_report(const std::string& date, std::string_view customer_key) {
  // The customer join goes in as more_joins, so it lands before WHERE. A blank name falls back to
  // the trimmed customer id, and then to the cash-sale name.
  store::Statement q = over_part_lines(
      "SELECT h.invoice_number, h.sale_date, i.part_number, i.description, i.quantity, "
      "IFNULL(p.cost, 0.0), i.sell_price, i.line_total, "
      "COALESCE(NULLIF(TRIM(c.name), ''), NULLIF(TRIM(h.customer_id), ''), " +
          ledger::sql_literal(ledger::kCashSale) + ")",
      period_rows(date), ledger::join_customer(customer_key));
  q.sql += " ORDER BY h.sale_date ASC, h.invoice_number ASC, i.rowid ASC";
  return q;
}

std::optional<json::SortedObject> read_parts_report_line(store::RowReader& r) {
  // Text fields are trimmed and NULLs kept as nulls; SortedObject orders the keys.
  json::SortedObject line;
  line["invoice_number"] = trim(r.nullable_text(0));
  line["sale_date"] = trim(r.nullable_text(1));
  line["part_number"] = trim(r.nullable_text(2));
  line["description"] = trim(r.nullable_text(3));
  line["qty"] = r.nullable_number(4);
  line["cost"] = r.nullable_number(5);
  line["price"] = r.nullable_number(6);
  line["extended"] = r.nullable_number(7);
  line["customer_name"] = trim(r.nullable_text(8));
  return line;
}

store::Statement summary_sums(const std::string& date) {
  // COUNT(h.sale_id) counts headers with a non-NULL sale id.
  return over_rows(
      "SELECT IFNULL(SUM(h.final_total), 0), IFNULL(SUM(h.subtotal), 0), "
      "IFNULL(SUM(h.labor_charges), 0), IFNULL(SUM(h.delivery_charges), 0), "
      "IFNULL(SUM(h.tax_amount), 0), COUNT(h.sale_id)",
      period_rows(date));
}

store::Statement summary_cost_and_quantity(const std::string& date) {
  return over_part_lines(
      "SELECT IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0), IFNULL(SUM(i.quantity), 0)",
      period_rows(date));
}

store::Statement maintenance_count(const std::string& date, ledger::MaintenanceKind kind) {
  store::Statement period = ledger::period_condition(date);
  // Counts the maintenance number's rows with no revenue filter; the kind's filter is added after
  // the period's condition.
  return {"SELECT COUNT(*) FROM sales_history h WHERE " + period.sql + " AND h.invoice_number = '" +
              std::string(ledger::kMaintNumber) + "'" + ledger::maintenance_kind_filter(kind),
          std::move(period.params)};
}

store::Statement clerk_sales(const std::string& date) {
  store::Statement q = over_rows(
      "SELECT IFNULL(c.clerk_id, '') AS clerk, COUNT(h.sale_id), IFNULL(SUM(h.final_total), 0)",
      period_rows(date));
  // The select text and "sales_history h" hold no " WHERE ", so the first one found is the one
  // over_rows wrote, and the join goes before it.
  q.sql.insert(q.sql.find(" WHERE "), " LEFT JOIN kv_entry_clerks c ON c.sale_id = h.sale_id");
  // Headers with no clerk record group under '', which sorts first.
  q.sql += " GROUP BY clerk ORDER BY clerk";
  return q;
}

store::Statement invoice_clerks(const std::vector<std::string>& numbers) {
  store::Statement q{
      "SELECT h.invoice_number, c.clerk_id FROM sales_history h JOIN kv_entry_clerks c ON "
      "c.sale_id = h.sale_id WHERE h.invoice_number IN (",
      {}};
  // One placeholder for each number, bound in the same order.
  for (const std::string& number : numbers) {
    q.sql += q.params.empty() ? "?" : ", ?";
    q.params.emplace_back(number);
  }
  q.sql += ")";
  return q;
}

std::optional<InvoiceClerk> read_invoice_clerk(store::RowReader& r) {
  // The inner join means only headers with a clerk row come back.
  InvoiceClerk row{r.text(0), r.text(1)};
  // The row is dropped if either text failed to read.
  if (!r.ok()) return std::nullopt;
  return row;
}

}  // namespace kv::invoicing::sql
