#pragma once
// Ledger rows across three years for the newest-first listings, where the listing's limit
// cuts: as text, MM/DD/YYYY puts 12/30/2020 before 12/25/2024 before this year's rows.
#include "common/clock.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace kv::test {

struct ThreeYears {
  int older = 0;  // rows dated 12/30/2020, numbered <prefix>1001 up (at most 998)
  std::string status = "COMPLETED";
  std::string sale_type;  // empty: NULL
  std::string prefix;     // of the invoice numbers ("W-" for web orders)
  std::string customer_id = "C1";
  std::string part;  // when set, each header gets one line of this part
};

inline std::string this_year() {
  return today_mmddyyyy().substr(6);
}

// Besides the older rows: 12/25/2024 (<prefix>5500), 01/15 of this year (<prefix>7000),
// two of 08/20 of this year (<prefix>7001 and <prefix>7002) and one dated 2026-08-30, which
// does not read as MM/DD/YYYY (<prefix>7003).
inline void add_three_years(TestDb& db, const ThreeYears& t) {
  const std::string y = this_year();
  const std::string type = t.sale_type.empty() ? "NULL" : "'" + t.sale_type + "'";
  auto insert = [&](const std::string& numbers_and_dates) {
    db.exec(fmt::format(
        "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, "
        "final_total, status, sale_type) SELECT 'T-' || n, '{0}' || n, d, '{1}', 1, '{2}', {3} "
        "FROM ({4})",
        t.prefix, t.customer_id, t.status, type, numbers_and_dates));
  };
  insert(
      fmt::format("WITH RECURSIVE k(n) AS (SELECT 1001 UNION ALL SELECT n + 1 FROM k WHERE n < {}) "
                  "SELECT n, '12/30/2020' AS d FROM k",
                  1000 + t.older));
  insert(fmt::format(
      "SELECT 5500 AS n, '12/25/2024' AS d UNION ALL SELECT 7000, '01/15/{0}' UNION ALL "
      "SELECT 7001, '08/20/{0}' UNION ALL SELECT 7002, '08/20/{0}' UNION ALL "
      "SELECT 7003, '2026-08-30'",
      y));
  if (!t.part.empty())
    db.exec(fmt::format(
        "INSERT INTO sales_items (sale_id, part_number, quantity, sell_price, line_total) "
        "SELECT sale_id, '{}', 1, 1, 1 FROM sales_history WHERE sale_id LIKE 'T-%'",
        t.part));
}

// The listing's first rows, newest first: (number, date). Within a day the highest number
// comes first.
inline std::vector<std::pair<std::string, std::string>> newest_of_three_years(const ThreeYears& t) {
  const std::string& prefix = t.prefix;
  const std::string y = this_year();
  return {{prefix + "7002", "08/20/" + y},
          {prefix + "7001", "08/20/" + y},
          {prefix + "7000", "01/15/" + y},
          {prefix + "5500", "12/25/2024"},
          {prefix + std::to_string(1000 + t.older), "12/30/2020"}};
}

// A newest-first listing's reply over these rows, cut at `limit`: the newest rows in the
// order above, then the 2020 ones; the unreadable date is cut after all of them.
inline void expect_newest_first(const std::string& body, const ThreeYears& t, std::size_t limit,
                                std::string_view number_key, std::string_view date_key) {
  const boost::json::array list = boost::json::parse(body).as_array();
  ASSERT_EQ(list.size(), limit) << body.substr(0, 300);
  std::vector<std::pair<std::string, std::string>> got;
  for (const boost::json::value& row : list)
    got.emplace_back(row.at(number_key).as_string(), row.at(date_key).as_string());
  const auto want = newest_of_three_years(t);
  EXPECT_EQ(std::vector(got.begin(), got.begin() + want.size()), want);
  EXPECT_EQ(got.back().second, "12/30/2020");
}

}  // namespace kv::test
