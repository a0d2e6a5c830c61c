// /api/psi/customer_search and /api/customer/history over real HTTP.
#include "support/test_server.hpp"
#include "support/three_years.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>
#include <vector>

namespace kv::test {
namespace {

namespace json = boost::json;

// One field of every object of a JSON array reply.
std::vector<std::string> field(const HttpResponse& r, const char* key) {
  std::vector<std::string> out;
  const json::value rows = json::parse(r.body);
  for (const auto& o : rows.as_array()) {
    out.emplace_back(o.at(key).as_string());
  }
  return out;
}

// Four accounts: one with a name, a phone and a PIN, one with a name only, one with a name and a
// second phone, and one with every column NULL.
void seed_store_customers(TestDb& db) {
  db.exec(
      "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, phone1 TEXT, "
      "phone2 TEXT, web_pin TEXT);"
      "INSERT INTO customers VALUES ('1', 'SMITH, ANN', '555-1234', NULL, '1111');"
      "INSERT INTO customers VALUES ('2', 'ALBERT SMITTY', NULL, NULL, NULL);"
      "INSERT INTO customers VALUES ('3', 'JONES', NULL, '616-555-0000', NULL);"
      "INSERT INTO customers VALUES ('4', NULL, NULL, NULL, NULL);");
}

TEST(CustomerSearch, NamesAndPhonesInStoredOrder) {
  TestServer srv(seeded(seed_store_customers));
  // The query text is trimmed and matched ignoring case, so " smi" finds SMITH, ANN as well as
  // ALBERT SMITTY, listed in stored order; 555 matches account 1's phone1 and account 3's phone2.
  auto r = srv.get("/api/psi/customer_search?name=%20smi");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(field(r, "customer_id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(field(srv.get("/api/psi/customer_search?name=555"), "customer_id"),
            (std::vector<std::string>{"1", "3"}));
  // "%" is a wildcard: every account with some searchable column set.
  EXPECT_EQ(field(srv.get("/api/psi/customer_search?name=%25"), "customer_id"),
            (std::vector<std::string>{"1", "2", "3"}));
  // No text: every account, by name (NULL first).
  EXPECT_EQ(field(srv.get("/api/psi/customer_search"), "customer_id"),
            (std::vector<std::string>{"4", "2", "3", "1"}));
  // No match gives an encoded empty array, newline included.
  EXPECT_EQ(srv.get("/api/psi/customer_search?name=nobody").body, "[]\n");

  // Each match is the customer view, without found and without the PIN.
  auto views = json::parse(srv.get("/api/psi/customer_search?name=ann").body).as_array();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].as_object().size(), 20u);
  EXPECT_EQ(views[0].at("phone1"), "555-1234");
  EXPECT_FALSE(views[0].as_object().contains("web_pin"));
}

TEST(CustomerSearch, FiftyMatchesAtMost) {
  TestServer srv(seeded([](TestDb& db) {
    db.exec("CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT)");
    // Ids run from 100 down to 21 while names run LEE 0 to LEE 79, so a first fifty ending at id
    // 51 shows stored order, which ordering by id text or by name would not give.
    for (int i = 0; i < 80; ++i) {
      db.exec("INSERT INTO customers VALUES ('" + std::to_string(100 - i) + "', 'LEE " +
              std::to_string(i) + "')");
    }
  }));
  auto ids = field(srv.get("/api/psi/customer_search?name=lee"), "customer_id");
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), "100");
  EXPECT_EQ(ids.back(), "51");
}

TEST(CustomerSearch, TakeoverColumnsAndTablesWithoutThem) {
  TestServer srv(seeded([](TestDb& db) {
    // Takeover layout: the key is in ID, the name in cust_name and the phone in phone, yet replies
    // still use customer_id, name and phone1.
    db.exec(
        "CREATE TABLE customers (ID TEXT PRIMARY KEY, cust_name TEXT, phone TEXT);"
        "INSERT INTO customers VALUES ('C7', 'ACME MOWING', '517-555-0101');"
        "INSERT INTO customers VALUES ('C8', 'BAY ACRES', '517-555-0202');");
  }));
  auto r = srv.get("/api/psi/customer_search?name=acme");
  EXPECT_EQ(field(r, "customer_id"), (std::vector<std::string>{"C7"}));
  EXPECT_EQ(field(r, "name"), (std::vector<std::string>{"ACME MOWING"}));
  EXPECT_EQ(field(srv.get("/api/psi/customer_search?name=0202"), "phone1"),
            (std::vector<std::string>{"517-555-0202"}));
  // The start-up adds the name column such tables lack; listing all orders by it.
  EXPECT_EQ(field(srv.get("/api/psi/customer_search"), "customer_id"),
            (std::vector<std::string>{"C7", "C8"}));

  // A table with none of the columns: nothing to search, nothing to order by.
  srv.db().exec("CREATE TABLE c2 (x); DROP TABLE customers; ALTER TABLE c2 RENAME TO customers");
  // Without searchable columns the reply is a bare [] with no newline, unlike the encoded [] of an
  // empty match.
  EXPECT_EQ(srv.get("/api/psi/customer_search?name=acme").body, "[]");
  EXPECT_EQ(srv.get("/api/psi/customer_search").body, "[]");
}

// Ledger rows of account C1 (ACME MOWING) and of others.
void seed_history(TestDb& db) {
  seed_store_customers(db);
  db.exec(
      "CREATE TABLE sales_history (sale_id TEXT PRIMARY KEY, invoice_number TEXT, sale_date TEXT, "
      "customer_id TEXT, final_total REAL);"
      "INSERT INTO customers VALUES ('C1', 'ACME MOWING', NULL, NULL, NULL);"
      "INSERT INTO sales_history VALUES ('SAL-1', ' 5001 ', '01/15/2026', 'c1 ', 10.5), "
      "('SAL-2', '5002', '12/01/2025', 'C1', NULL), ('SAL-3', '  ', '  ', 'C1', 1), "
      "('STR-1', 's-00001', '01/16/2026', 'C1', 5), ('YTD-2026', 'YTD-INIT', '01/01/2026', "
      "'C1', 5), ('X-1', NULL, '01/17/2026', 'C1', 5), ('RCV-1', 'RCV-9', '01/18/2026', 'C1', 0), "
      "('SAL-4', '5004', '01/19/2026', '2', 7);");
}

TEST(CustomerHistory, ByIdOrExactName) {
  TestServer srv(seeded(seed_history));
  // Invoice numbers are trimmed, a blank one reads MAINT, a blank date reads UNKNOWN and a NULL
  // total reads 0. Rows come newest first by calendar date, so 12/01/2025 follows 01/15/2026 and
  // the undated row is last. The STR-, YTD- and NULL-invoice rows are left out, and 'c1 ' matches
  // C1.
  const std::string expected =
      "[{\"invoice_number\":\"RCV-9\",\"sale_date\":\"01/18/2026\",\"final_total\":0},"
      "{\"invoice_number\":\"5001\",\"sale_date\":\"01/15/2026\",\"final_total\":10.5},"
      "{\"invoice_number\":\"5002\",\"sale_date\":\"12/01/2025\",\"final_total\":0},"
      "{\"invoice_number\":\"MAINT\",\"sale_date\":\"UNKNOWN\",\"final_total\":1}]\n";
  EXPECT_EQ(srv.get("/api/customer/history?customer_id=c1").body, expected);
  // A blank customer_id falls back to the customer name, which is trimmed and matched whole,
  // ignoring case; a partial name like ACME finds nothing.
  EXPECT_EQ(srv.get("/api/customer/history?customer_id=%20&customer=%20acme%20mowing%20").body,
            expected);
  EXPECT_EQ(field(srv.get("/api/customer/history?customer=albert%20smitty"), "invoice_number"),
            (std::vector<std::string>{"5004"}));
  EXPECT_EQ(srv.get("/api/customer/history?customer=ACME").body, "[]\n");
  // With neither parameter the reply is a bare [] without a newline.
  EXPECT_EQ(srv.get("/api/customer/history").body, "[]");
}

TEST(CustomerHistory, HundredRowsAtMost) {
  TestServer srv(seeded(seed_store_customers));
  std::string rows;
  for (int i = 0; i < 150; ++i) {
    rows += (rows.empty() ? "" : ",") + std::string("('SAL-") + std::to_string(i) + "', '" +
            std::to_string(5000 + i) + "', '01/01/2026', '1', 1)";
  }
  srv.db().exec(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total) "
      "VALUES " +
      rows);
  // The reply stops at 100 of the 150 rows.
  EXPECT_EQ(field(srv.get("/api/customer/history?customer_id=1"), "invoice_number").size(), 100u);
}

TEST(CustomerHistory, TakeoverTableKeyedById) {
  TestServer srv(seeded([](TestDb& db) {
    db.exec(
        "CREATE TABLE customers (ID TEXT PRIMARY KEY, name TEXT);"
        "INSERT INTO customers VALUES ('C7', 'ACME MOWING');");
  }));
  srv.db().exec(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total) "
      "VALUES ('SAL-1', '5001', '01/15/2026', 'C7', 3)");
  // With the key in ID, both the id lookup and the name lookup reach the ledger rows keyed C7, and
  // c7 matches regardless of case.
  EXPECT_EQ(field(srv.get("/api/customer/history?customer_id=c7"), "invoice_number"),
            (std::vector<std::string>{"5001"}));
  EXPECT_EQ(field(srv.get("/api/customer/history?customer=acme%20mowing"), "invoice_number"),
            (std::vector<std::string>{"5001"}));
  // Without a name column the query cannot run: an encoded empty list.
  srv.db().exec("CREATE TABLE c2 (ID); DROP TABLE customers; ALTER TABLE c2 RENAME TO customers");
  EXPECT_EQ(srv.get("/api/customer/history?customer_id=c7").body, "[]\n");
}

TEST(CustomerHistory, NewestFirstByTheCalendarWhereTheLimitCuts) {
  TestServer srv;
  ThreeYears rows;
  rows.older = 98;
  add_three_years(srv.db(), rows);
  expect_newest_first(srv.get("/api/customer/history?customer_id=c1").body, rows, 100,
                      "invoice_number", "sale_date");
}

}  // namespace
}  // namespace kv::test
