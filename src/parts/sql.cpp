/*
 * Builds each parts statement as SQL text plus its bound parameters, and decodes part history
 * rows. The keyed statements all take their part comparison from part_match, so that expression is
 * written in one place. The two description searches share one column list, and desc_words_search
 * grows its WHERE clause and its parameters together. part_history is assembled from ledger
 * fragments for the customer join, the excluded invoices and the ordering. read_history_line then
 * turns each of its rows into a PartHistoryLine and derives the line type from the document
 * number.
 */
#include "parts/sql.hpp"

#include "common/text.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "store/words.hpp"

#include <fmt/format.h>

namespace kv::parts::sql {

// Each keyed statement appends this text and binds exactly one parameter, the part number.
std::string part_match() {
  return ledger::key_match("part_number");
}

store::Statement find_part(const std::string& part) {
  return {"SELECT * FROM parts WHERE " + part_match(), {part}};
}

store::Statement part_exists(const std::string& part) {
  return {"SELECT 1 FROM parts WHERE " + part_match(), {part}};
}

store::Statement part_stock(const std::string& part) {
  return {"SELECT quantity_on_hand FROM parts WHERE " + part_match(), {part}};
}

store::Statement delete_part(const std::string& part) {
  return {"DELETE FROM parts WHERE " + part_match(), {part}};
}

store::Statement open_po_line(const std::string& part) {
  // The key match uses the alias i. ORDER BY i.id DESC LIMIT 1 keeps the highest-id line with a
  // backorder. The LEFT JOIN keeps lines whose PO has no header, and those read the date as ''.
  return {
      "SELECT i.po_number, CAST(i.qty_backordered AS REAL), IFNULL(h.date_created, '') "
      "FROM po_items i LEFT JOIN purchase_orders h ON i.po_number = h.po_number "
      "WHERE " +
          ledger::key_match("part_number", "i") +
          " AND i.qty_backordered > 0 ORDER BY i.id DESC LIMIT 1",
      {part}};
}

store::Statement desc_search(const std::string& text) {
  // "BELT" becomes "%BELT%", and that pattern is bound to both LIKE placeholders.
  const std::string pattern = "%" + text + "%";
  return {
      "SELECT COALESCE(part_number, ''), COALESCE(description, ''), IFNULL(quantity_on_hand, 0), "
      "COALESCE(bin_location, ''), COALESCE(special_id, ''), COALESCE(web_store, 'N') "
      "FROM parts WHERE UPPER(description) LIKE ? OR UPPER(part_number) LIKE ? "
      "ORDER BY description ASC LIMIT 500",
      {pattern, pattern}};
}

store::Statement desc_words_search(const std::vector<std::string>& words) {
  static constexpr std::string_view columns[] = {"description", "part_number"};
  store::Params params;
  std::string sql =
      "SELECT COALESCE(part_number, ''), COALESCE(description, ''), IFNULL(quantity_on_hand, 0), "
      "COALESCE(bin_location, ''), COALESCE(special_id, ''), COALESCE(web_store, 'N'), "
      "IFNULL(trade_price, 0) FROM parts WHERE " +
      store::every_word_in(words, columns, params) + " ORDER BY description ASC LIMIT 500";
  // every_word_in has already filled params while sql was built, so both can be moved only now.
  return {std::move(sql), std::move(params)};
}

// Newest first. The leading ">= ''" holds for every non-NULL key and lets the substring
// test run over the narrow kv_sales_items_part_number index instead of the whole ledger.
store::Statement part_history(const std::string& part, std::string_view customer_key) {
  // The document number falls back from the invoice number to the sale id to kMaintNumber, and
  // row_type maps that last value to "MT". The customer falls back from the name to the id to
  // 'SYSTEM UPDATE'. Both placeholders take the same part. Rows are ordered by sale date, newest
  // first, and only 100 are kept.
  return {fmt::format(
              "SELECT COALESCE(NULLIF(TRIM(h.invoice_number), ''), NULLIF(TRIM(i.sale_id), ''), "
              "'{}'), COALESCE(NULLIF(TRIM(h.sale_date), ''), 'UNKNOWN'), IFNULL(i.quantity, 0.0), "
              "IFNULL(i.sell_price, 0.0), IFNULL(i.line_total, 0.0), COALESCE(NULLIF(TRIM(c.name), "
              "''), NULLIF(TRIM(h.customer_id), ''), 'SYSTEM UPDATE') "
              "FROM sales_items i LEFT JOIN sales_history h ON i.sale_id = h.sale_id{} "
              "WHERE TRIM(UPPER(i.part_number)) >= '' AND (TRIM(UPPER(i.part_number)) = ? OR "
              "TRIM(UPPER(i.part_number)) LIKE '%' || ? || '%') AND {} "
              "ORDER BY {} LIMIT 100",
              ledger::kMaintNumber, ledger::join_customer(customer_key),
              ledger::not_held_or_opening("IFNULL(h.invoice_number, '')"),
              // The invoice number only makes the order within a day repeatable.
              ledger::newest_first("h.sale_date") + ", h.invoice_number DESC"),
          {part, part}};
}

namespace {

// Only an exact kMaintNumber gives "MT"; any number starting with kReceiptNumber gives "RV"; all
// others, including unknown forms, give "IN".
std::string row_type(std::string_view doc_number) {
  if (doc_number == ledger::kMaintNumber) return "MT";
  if (doc_number.starts_with(ledger::kReceiptNumber)) return "RV";
  return "IN";
}

}  // namespace

std::optional<PartHistoryLine> read_history_line(store::RowReader& r) {
  PartHistoryLine line;
  line.doc_number = trim(r.text(0));
  line.type = row_type(line.doc_number);
  line.date = trim(r.text(1));
  line.qty = r.number(2);
  // The price becomes text with two decimals, so 12.5 reads as "12.50", while qty and extended
  // stay numbers.
  line.price = fmt::format("{:.2f}", r.number(3));
  line.extended = r.number(4);
  // The trimmed name is sent with one leading space: "SMITH" becomes " SMITH".
  line.customer_name = fmt::format(" {}", trim(r.text(5)));
  return line;
}

}  // namespace kv::parts::sql
