#pragma once
// Shared pieces of the report route tests: a store's own schema and the request's
// calendar.
#include "common/clock.hpp"
#include "support/ledger.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace kv::test::reports {

// The ledger with the part columns the reports read.
inline void report_ledger(TestDb& db) {
  takeover_schema(db, {.parts = "description TEXT, quantity_on_hand REAL, cost REAL, "
                                "stock_type TEXT DEFAULT 'ST', source TEXT, last_sale_date TEXT, "
                                "ytd_sales REAL DEFAULT 0.0"});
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

}  // namespace kv::test::reports
