#include "webstore/sql.hpp"

#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "store/words.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace kv::webstore::sql {

namespace {

constexpr std::string_view kSafePartColumns =
    "SELECT COALESCE(part_number, ''), COALESCE(description, ''), IFNULL(trade_price, 0.0), "
    "IFNULL(quantity_on_hand, 0), IFNULL(store2_qoh, 0), IFNULL(on_order, 0), "
    "COALESCE(rotary_part_number, ''), COALESCE(husqvarna_part_number, ''), "
    "COALESCE(replaces, ''), COALESCE(replaced_by, ''), COALESCE(other_part_number, ''), "
    "COALESCE(specs, ''), COALESCE(image_url, ''), COALESCE(lookup_url, '') FROM parts ";

// Only exactly 'Y' or no flag at all puts a part in the catalogue.
constexpr std::string_view kShown = "COALESCE(web_store, 'Y') = 'Y'";

// Best matches first: the part number itself, a category of that name, a description
// starting with the text; ties by part number.
constexpr std::string_view kRankOrder =
    " ORDER BY CASE WHEN part_number = ? THEN 1 WHEN special_id = ? THEN 2 WHEN description "
    "LIKE ? THEN 3 ELSE 4 END, part_number LIMIT 500";

// The columns tested for a prefix. Each has a NOCASE index (ledger/indexes.cpp), the
// collation LIKE compares in, so SQLite answers the prefix from a range of it.
constexpr std::string_view kPrefixColumns[] = {
    "part_number",       "rotary_part_number", "husqvarna_part_number", "replaces", "replaced_by",
    "other_part_number", "special_id"};

// The whole units of a quantity, cut toward zero (2.7 -> 2, -0.5 -> 0).
std::int64_t whole_units(double q) {
  if (std::isnan(q)) return 0;
  constexpr double kMax = 9.2e18;  // inside int64 on both sides
  return static_cast<std::int64_t>(std::trunc(std::clamp(q, -kMax, kMax)));
}

}  // namespace

store::Statement category_exists(const std::string& category) {
  return {"SELECT 1 FROM parts WHERE UPPER(special_id) = ? AND " + std::string(kShown) + " LIMIT 1",
          {category}};
}

store::Statement category_search(const std::string& category) {
  return {std::string(kSafePartColumns) + "WHERE UPPER(special_id) = ? AND " + std::string(kShown) +
              " ORDER BY part_number LIMIT 500",
          {category}};
}

store::Statement general_search(const std::string& text) {
  // A text starting with a wildcard leaves no prefix to range over.
  if (text.empty() || text.front() == '%' || text.front() == '_') return general_search_scan(text);
  const std::string starts = text + "%";
  // Each term collects the row ids it matches from its own index; the description's
  // contains-test reads its narrow index rather than the wide rows. Only the matched rows
  // are then read, filtered and sorted.
  std::string sql = std::string(kSafePartColumns) + "WHERE rowid IN (";
  store::Params params;
  for (std::string_view column : kPrefixColumns) {
    sql += "SELECT rowid FROM parts WHERE " + std::string(column) + " LIKE ? UNION ALL ";
    params.emplace_back(starts);
  }
  sql += "SELECT rowid FROM parts WHERE description LIKE ?) AND " + std::string(kShown) +
         std::string(kRankOrder);
  params.insert(params.end(), {"%" + text + "%", text, text, starts});
  return {std::move(sql), std::move(params)};
}

namespace {

constexpr std::string_view kWordColumns[] = {
    "part_number", "description", "rotary_part_number", "husqvarna_part_number",
    "replaces",    "replaced_by", "other_part_number",  "special_id"};

// The visibility test and one condition per word, with their parameters.
std::string word_conditions(const std::vector<std::string>& words, store::Params& params) {
  std::string sql = "WHERE " + std::string(kShown);
  if (!words.empty()) sql += " AND " + store::every_word_in(words, kWordColumns, params);
  return sql;
}

}  // namespace

store::Statement word_search_count(const std::vector<std::string>& words) {
  store::Params params;
  std::string sql = "SELECT COUNT(*) FROM parts " + word_conditions(words, params);
  return {std::move(sql), std::move(params)};
}

store::Statement word_search(const std::vector<std::string>& words, std::int64_t offset,
                             std::int64_t limit) {
  store::Params params;
  std::string sql = std::string(kSafePartColumns) + word_conditions(words, params) +
                    " ORDER BY CASE WHEN part_number = ? THEN 0 ELSE 1 END, part_number "
                    "LIMIT ? OFFSET ?";
  params.emplace_back(words.empty() ? std::string() : words.front());
  params.emplace_back(limit);
  params.emplace_back(offset);
  return {std::move(sql), std::move(params)};
}

store::Statement general_search_scan(const std::string& text) {
  const std::string starts = text + "%";
  const std::string contains = "%" + text + "%";
  return {std::string(kSafePartColumns) + "WHERE " + std::string(kShown) +
              " AND (part_number LIKE ? OR description LIKE ? OR rotary_part_number LIKE ? OR "
              "husqvarna_part_number LIKE ? OR replaces LIKE ? OR replaced_by LIKE ? OR "
              "other_part_number LIKE ? OR special_id LIKE ?)" +
              std::string(kRankOrder),
          {starts, contains, starts, starts, starts, starts, starts, starts, text, text, starts}};
}

std::optional<SafePart> read_safe_part(store::RowReader& r) {
  SafePart p;
  p.part_number = r.text(0);
  p.description = r.text(1);
  p.retail_price = r.number(2);
  p.qoh = whole_units(r.number(3));
  p.store2_qoh = whole_units(r.number(4));
  p.on_order = whole_units(r.number(5));
  for (int c = 6; c <= 10; ++c) {
    std::string alt = r.text(c);
    if (alt.empty()) continue;
    if (!p.alts.empty()) p.alts += ", ";
    p.alts += alt;
  }
  p.specs = r.text(11);
  p.image_url = r.text(12);
  p.lookup_url = r.text(13);
  return p;
}

store::Statement login_accounts(const std::string& identifier) {
  return {
      "SELECT customer_id FROM customers WHERE UPPER(customer_id) = ? OR phone1 = ? OR "
      "phone2 = ? LIMIT 10",
      {identifier, identifier, identifier}};
}

std::optional<std::string> read_account(store::RowReader& r) {
  return to_upper(trim(r.text(0)));
}

store::Statement find_login(const std::string& identifier, const std::string& pin) {
  // A PIN is text: one stored as a number by an older system compares by its digits, a
  // whole REAL (1122.0) by those of its integer.
  return {
      "SELECT customer_id, name, COALESCE(email, '') FROM customers WHERE "
      "(UPPER(customer_id) = ? OR phone1 = ? OR phone2 = ?) AND "
      "(CASE WHEN typeof(web_pin) = 'real' AND web_pin = CAST(web_pin AS INTEGER) "
      "THEN CAST(CAST(web_pin AS INTEGER) AS TEXT) ELSE CAST(COALESCE(web_pin, '') AS TEXT) END) "
      "= ? LIMIT 1",
      {identifier, identifier, identifier, pin}};
}

store::Statement customer_history(const std::string& customer_id) {
  return {
      "SELECT invoice_number, make, model, sale_date, final_total, work_desc FROM "
      "sales_history WHERE " +
          ledger::key_match("customer_id") + " AND " +
          ledger::not_held_opening_or_maint("invoice_number") + " ORDER BY " +
          ledger::newest_first("sale_date") + ", invoice_number DESC LIMIT 50",
      {customer_id}};
}

store::Statement customer_invoice(const std::string& invoice_number,
                                  const std::string& customer_id) {
  return {
      "SELECT sale_id, COALESCE(invoice_number, ''), COALESCE(sale_date, ''), "
      "COALESCE(make, ''), COALESCE(model, ''), COALESCE(work_desc, ''), "
      "COALESCE(final_total, 0.0), COALESCE(tax_amount, 0.0) FROM sales_history WHERE "
      "invoice_number = ? AND " +
          ledger::key_match("customer_id") + " LIMIT 1",
      {invoice_number, customer_id}};
}

std::optional<InvoiceHeader> read_invoice_header(store::RowReader& r) {
  InvoiceHeader h;
  h.sale_id = r.nullable_text(0);
  h.entry.invoice_number = r.text(1);
  h.entry.date_created = r.text(2);
  h.entry.make = r.text(3);
  h.entry.model = r.text(4);
  h.entry.work_desc = r.text(5);
  h.entry.final_total = r.number(6);
  h.entry.tax_amount = r.number(7);
  return h;
}

store::Statement invoice_lines(const std::string& sale_id) {
  return {
      "SELECT IFNULL(quantity, 0.0), COALESCE(part_number, ''), COALESCE(description, ''), "
      "IFNULL(sell_price, 0.0), IFNULL(line_total, 0.0) FROM sales_items WHERE sale_id = ?",
      {sale_id}};
}

store::Statement web_price(const std::string& part_number) {
  // Unlike the catalogue, a flag of 'y' counts as shown here: a cart is refused only for
  // parts the store plainly hides.
  return {"SELECT IFNULL(trade_price, 0.0) FROM parts WHERE " + ledger::key_match("part_number") +
              " AND UPPER(COALESCE(web_store, 'Y')) = 'Y' LIMIT 1",
          {part_number}};
}

store::Statement pending_orders(std::string_view customer_key) {
  return {
      "SELECT h.invoice_number, h.sale_date, COALESCE((SELECT REPLACE(i.description, ?, '') "
      "FROM sales_items i WHERE i.sale_id = h.sale_id AND i.part_number = ? AND "
      "i.description LIKE ? ORDER BY i.item_id LIMIT 1), c.name, 'WEB GUEST'), "
      "IFNULL(h.final_total, 0.0), h.status FROM sales_history h" +
          ledger::join_customer(customer_key) +
          // Written in, not bound: the kv_sales_history_web_pending index holds exactly
          // these rows, in this order.
          fmt::format(" WHERE h.sale_type = '{}' AND h.status = '{}' ORDER BY {}, "
                      "h.invoice_number DESC LIMIT 100",
                      ledger::kWebSaleType, ledger::kPending, ledger::newest_first("h.sale_date")),
      {std::string(ledger::kOrderedBy), std::string(ledger::kNote),
       std::string(trim(ledger::kOrderedBy)) + "%"}};
}

store::Statement cancel_order(const std::string& invoice_number) {
  return {"UPDATE sales_history SET status = ? WHERE invoice_number = ? AND sale_type = ?",
          {std::string(ledger::kCancelled), invoice_number, std::string(ledger::kWebSaleType)}};
}

}  // namespace kv::webstore::sql
