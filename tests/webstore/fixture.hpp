#pragma once
// A store's own masters and ledger for the web store's route tests.
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <string>

namespace kv::test::webstore {

inline void takeover_schema(TestDb& db) {
  db.exec(
      "CREATE TABLE parts (part_number TEXT PRIMARY KEY, description TEXT, trade_price REAL, "
      "quantity_on_hand REAL, web_store TEXT DEFAULT 'Y', special_id TEXT, "
      "husqvarna_part_number TEXT, replaced_by TEXT, specs TEXT);"
      "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, phone1 TEXT, "
      "phone2 TEXT, email TEXT, web_pin TEXT, ytd_sales REAL DEFAULT 0.0, "
      "account_balance REAL DEFAULT 0.0);"
      "CREATE TABLE sales_history (sale_id TEXT PRIMARY KEY, invoice_number TEXT, "
      "sale_date TEXT, customer_id TEXT, final_total REAL, tax_amount REAL DEFAULT 0.0, "
      "status TEXT DEFAULT 'COMPLETED', make TEXT, model TEXT, work_desc TEXT, sale_type TEXT, "
      "subtotal REAL DEFAULT 0.0, labor_charges REAL DEFAULT 0.0, "
      "delivery_charges REAL DEFAULT 0.0);"
      "CREATE TABLE sales_items (item_id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT, "
      "part_number TEXT, description TEXT, quantity REAL DEFAULT 0.0, "
      "sell_price REAL DEFAULT 0.0, line_total REAL DEFAULT 0.0);");
}

// The store's schema and then `rows`, before the server starts.
inline TestServerOptions with_store(std::function<void(TestDb&)> rows) {
  return seeded([rows = std::move(rows)](TestDb& db) {
    takeover_schema(db);
    if (rows) rows(db);
  });
}

inline std::string str(const boost::json::value& v) {
  return std::string(v.as_string());
}

}  // namespace kv::test::webstore
