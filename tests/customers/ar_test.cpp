// /api/ar-balances over real HTTP.
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace kv::test {
namespace {

namespace json = boost::json;

// One customer per case: a sub-cent balance, a credit, a text balance, balance 25 under a NULL
// account_balance, blank name and phone, and sale dates with and without a time.
void seed_receivables(TestDb& db) {
  db.exec(
      "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, phone1 TEXT, "
      "account_balance REAL, balance REAL, last_sale_date TEXT, last_payment TEXT);"
      "INSERT INTO customers VALUES "
      "('A', 'AL', '1', 0.0005, NULL, NULL, NULL), "
      "('B', 'BO', '2', 0.002, NULL, '2024-03-05T14:22:00', NULL), "
      "('C', 'CY', '3', NULL, 25, '03/05/2024 14:22:00', NULL), "
      "('D', 'DI', '4', -5, NULL, NULL, NULL), "
      "('E', 'ED', '5', 'lots', 9, NULL, NULL), "
      "('F', NULL, '  ', 10, NULL, NULL, ' TBD '), "
      "('G', 'GUS', '7', 1, NULL, '03/05/2024', NULL);");
}

TEST(ARBalances, OwingAccountsWithDefaultsAndShortDates) {
  TestServer srv(seeded(seed_receivables));
  auto r = srv.get("/api/ar-balances");
  ASSERT_EQ(r.status, 200);
  // Each row repeats the figure under balance and account_balance and the sale date under
  // last_payment, whatever last_payment holds.
  auto rows = json::parse(r.body).as_array();
  std::vector<std::string> ids, dates;
  for (const auto& row : rows) {
    ids.emplace_back(row.at("customer_id").as_string());
    dates.emplace_back(row.at("last_payment").as_string());
    EXPECT_EQ(row.at("last_payment"), row.at("last_sale_date"));
    EXPECT_EQ(row.at("balance"), row.at("account_balance"));
  }
  // Not listed: 0.0005, a credit, and a balance that is not a number (which reads 0
  // rather than falling back to the next column).
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "C", "F", "G"}));
  // The time is cut whether it is joined by T or a space; F's missing date reads empty.
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-03-05", "03/05/2024", "", "03/05/2024"}));
  // C's NULL account_balance falls back to its balance column, 25.
  EXPECT_EQ(rows[1].at("account_balance"), 25);
  // A blank name reads UNKNOWN and a blank phone reads ---; absent columns read as empty text or
  // 0.
  EXPECT_EQ(json::serialize(rows[2]),
            "{\"account_balance\":10,\"address\":\"\",\"balance\":10,\"city\":\"\","
            "\"contact_person\":\"\",\"credit_limit\":0,\"customer_id\":\"F\","
            "\"customer_name\":\"UNKNOWN\",\"customer_type\":\"\",\"date_added\":\"\","
            "\"email\":\"\",\"is_vendor\":\"\",\"last_invoice\":\"\",\"last_payment\":\"\","
            "\"last_sale_date\":\"\",\"last_year_sales\":0,\"name\":\"UNKNOWN\",\"notes\":\"\","
            "\"phone\":\"---\",\"phone1\":\"---\",\"phone2\":\"\",\"state\":\"\","
            "\"ytd_sales\":0,\"zip\":\"\"}");

  srv.db().exec("DELETE FROM customers WHERE account_balance > 0.001 OR balance > 0");
  // With no owing rows the reply is an encoded [] with a newline; with the table dropped it is a
  // bare [] and the query error is logged.
  EXPECT_EQ(srv.get("/api/ar-balances").body, "[]\n");
  srv.db().exec("DROP TABLE customers");
  EXPECT_EQ(srv.get("/api/ar-balances").body, "[]");
  EXPECT_TRUE(srv.log_contains(">> ARBAL QUERY ERROR: no such table: customers"));
}

}  // namespace
}  // namespace kv::test
