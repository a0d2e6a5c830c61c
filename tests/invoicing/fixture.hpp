#pragma once
// Shared pieces of the invoicing route tests: a store's own schema and row reads.
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kv::test::invoicing {

// The ledger and masters as a store's own database holds them before the server starts.
inline void takeover_schema(TestDb& db) {
  db.exec(
      "CREATE TABLE parts (part_number TEXT PRIMARY KEY, description TEXT, "
      "quantity_on_hand REAL, cost REAL, ytd_sales REAL DEFAULT 0.0);"
      "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, phone1 TEXT, "
      "ytd_sales REAL DEFAULT 0.0, account_balance REAL DEFAULT 0.0);"
      "CREATE TABLE sales_history (sale_id TEXT PRIMARY KEY, invoice_number TEXT, "
      "sale_date TEXT, customer_id TEXT, final_total REAL, tax_amount REAL DEFAULT 0.0, "
      "status TEXT DEFAULT 'COMPLETED', make TEXT, model TEXT, work_desc TEXT, sale_type TEXT, "
      "subtotal REAL DEFAULT 0.0, labor_charges REAL DEFAULT 0.0, "
      "delivery_charges REAL DEFAULT 0.0);"
      "CREATE TABLE sales_items (item_id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT, "
      "part_number TEXT, description TEXT, quantity REAL DEFAULT 0.0, "
      "sell_price REAL DEFAULT 0.0, line_total REAL DEFAULT 0.0);");
}

// A number column as a double (NaN when NULL or absent), so REAL texts like "-3.0"
// compare as numbers.
inline double num(TestDb& db, std::string_view sql) {
  auto v = db.scalar(sql);
  return v ? std::stod(*v) : std::numeric_limits<double>::quiet_NaN();
}

inline std::string text(TestDb& db, std::string_view sql) {
  return db.scalar(sql).value_or("<NULL>");
}

}  // namespace kv::test::invoicing
