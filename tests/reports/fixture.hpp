#pragma once
// Shared pieces of the report route tests: a store's own schema and the request's
// calendar.
#include "common/clock.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace kv::test::reports {

// The ledger and masters as a store's own database holds them before the server starts,
// with the part columns the reports read.
inline void takeover_schema(TestDb& db) {
  db.exec(
      "CREATE TABLE parts (part_number TEXT PRIMARY KEY, description TEXT, "
      "quantity_on_hand REAL, cost REAL, stock_type TEXT DEFAULT 'ST', source TEXT, "
      "last_sale_date TEXT, ytd_sales REAL DEFAULT 0.0);"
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

// The calendar the server reads: this year, last year and this month as the ledger
// writes them, and a month of this year other than the current one (never January).
struct Calendar {
  int year = 0;
  int month = 0;
  std::string y, ly, m, other;
  // MM/DD/YYYY of this year's current month.
  std::string this_month(int day) const { return fmt::format("{}/{:02d}/{}", m, day, y); }
};
inline Calendar calendar() {
  const std::string today = today_mmddyyyy();
  Calendar c;
  c.m = today.substr(0, 2);
  c.y = today.substr(6);
  c.month = std::stoi(c.m);
  c.year = std::stoi(c.y);
  c.ly = std::to_string(c.year - 1);
  c.other = c.month == 2 ? "03" : "02";
  return c;
}

inline std::string jstr(const boost::json::value& v) {
  return std::string(v.as_string());
}

}  // namespace kv::test::reports
