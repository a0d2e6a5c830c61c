/*
 * Creates the parts, customers, sales_history and sales_items tables in one exec batch, as a
 * store's database holds them before the server starts. The columns after the parts and customers
 * keys come from LedgerColumns. extra_parts is joined with a leading comma only when it is given,
 * so an empty value leaves no stray comma in the SQL.
 */
#include "support/ledger.hpp"

#include <fmt/format.h>

namespace kv::test {

void takeover_schema(TestDb& db, const LedgerColumns& columns) {
  const std::string extra =
      columns.extra_parts.empty() ? std::string() : fmt::format(", {}", columns.extra_parts);
  db.exec(fmt::format(
      "CREATE TABLE parts (part_number TEXT PRIMARY KEY, {}{});"
      "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, {});"
      "CREATE TABLE sales_history (sale_id TEXT PRIMARY KEY, invoice_number TEXT, "
      "sale_date TEXT, customer_id TEXT, final_total REAL, tax_amount REAL DEFAULT 0.0, "
      "status TEXT DEFAULT 'COMPLETED', make TEXT, model TEXT, work_desc TEXT, sale_type TEXT, "
      "subtotal REAL DEFAULT 0.0, labor_charges REAL DEFAULT 0.0, "
      "delivery_charges REAL DEFAULT 0.0);"
      "CREATE TABLE sales_items (item_id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT, "
      "part_number TEXT, description TEXT, quantity REAL DEFAULT 0.0, "
      "sell_price REAL DEFAULT 0.0, line_total REAL DEFAULT 0.0);",
      columns.parts, extra, columns.customers));
}

}  // namespace kv::test
