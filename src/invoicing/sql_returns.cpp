/*
 * Builds the statements a return against a posted invoice runs: the invoice's header, its part
 * lines with what came back of each, whether a number is a return or has returns, and a document's
 * largest sale tender. Each binds its number or document as its only parameter, and the header and
 * line lookups keep to posted sales through posted_sale.
 */
#include "invoicing/sql_returns.hpp"

#include "ledger/ledger.hpp"
#include "ledger/money.hpp"

namespace kv::invoicing::sql {

namespace {

std::string posted_sale(std::string_view h) {
  // SQLite's substr counts from 1, so with the SAL- prefix this reads substr(h.sale_id, 1, 4) =
  // 'SAL-'.
  return "substr(" + std::string(h) + ".sale_id, 1, " + std::to_string(ledger::kSale.size()) +
         ") = " + ledger::sql_literal(ledger::kSale);
}

}  // namespace

store::Statement sale_header(const std::string& number, std::string_view customer_key) {
  // When several posted headers share one number, the one with the lowest sale_id is taken.
  return {
      "SELECT h.sale_id, TRIM(UPPER(COALESCE(h.customer_id, ''))), c.name, h.sale_type, "
      "IFNULL(h.subtotal, 0.0), IFNULL(h.tax_amount, 0.0), h.make, h.model "
      "FROM sales_history h" +
          ledger::join_customer(customer_key) + " WHERE h.invoice_number = ? AND " +
          posted_sale("h") + " ORDER BY h.sale_id LIMIT 1",
      {number}};
}

store::Statement returnable_lines(const std::string& number) {
  // The quantity already returned is the sum of every return line against this invoice and item,
  // or 0.0 when there are none.
  return {
      "SELECT i.item_id, i.part_number, i.description, IFNULL(i.quantity, 0.0), "
      "IFNULL((SELECT SUM(r.quantity) FROM kv_return_lines r WHERE r.original_number = "
      "h.invoice_number AND r.original_item_id = i.item_id), 0.0), IFNULL(i.sell_price, 0.0) "
      "FROM sales_items i JOIN sales_history h ON h.sale_id = i.sale_id "
      "WHERE h.invoice_number = ? AND " +
          posted_sale("h") + " AND " + ledger::parts_lines_filter("i") + " ORDER BY i.item_id",
      {number}};
}

store::Statement is_return(const std::string& number) {
  return {"SELECT 1 FROM kv_return_lines WHERE return_number = ? LIMIT 1", {number}};
}

store::Statement has_returns(const std::string& number) {
  return {"SELECT 1 FROM kv_return_lines WHERE original_number = ? LIMIT 1", {number}};
}

store::Statement main_tender(const std::string& document) {
  // Ties on amount go to the lowest id.
  return {"SELECT method FROM kv_money WHERE document = ? AND kind = " +
              ledger::sql_literal(ledger::kMoneySale) + " ORDER BY amount_cents DESC, id LIMIT 1",
          {document}};
}

}  // namespace kv::invoicing::sql
