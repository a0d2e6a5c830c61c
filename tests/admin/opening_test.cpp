// The year's opening balance (/api/bf/init-ytd) and the customers' sum (/api/bf/auto-calc).
#include "common/clock.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kv::test {
namespace {

// The current local year as text; every YTD record here is named and dated from it.
std::string year() {
  return std::to_string(local_time(std::chrono::system_clock::now()).year);
}

// This year: one posted invoice (parts 100 at cost 2 x 30, labour 20, delivery 5, tax 7,
// total 132), a stored one and a receipt that do not count; last year: one that does not.
void seed_year(TestDb& db) {
  // For 2026, last is "2025"; std::stoi parses the year text back to a number first.
  const std::string y = year();
  const std::string last = std::to_string(std::stoi(y) - 1);
  // ' belt ' still finds BELT's cost 30, giving a parts cost of 2 × 30 = 60, so item part numbers
  // are trimmed and upper-cased when matched. The STR-1 stored invoice, the RCV-1 receipt and last
  // year's SAL-0 must not count.
  db.exec(
      "INSERT INTO parts (part_number, cost) VALUES ('BELT', 30);"
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "tax_amount, subtotal, labor_charges, delivery_charges) VALUES "
      "('SAL-1', '5001', '03/04/" +
      y +
      "', 'C1', 132, 7, 100, 20, 5),"
      "('STR-1', 'S-00001', '03/04/" +
      y +
      "', 'C1', 999, 9, 999, 9, 9),"
      "('RCV-1', 'RCV-PO1', '03/04/" +
      y +
      "', 'VENDOR RCV', 0, 0, 0, 0, 0),"
      "('SAL-0', '4999', '12/30/" +
      last +
      "', 'C1', 50, 1, 50, 0, 0);"
      "INSERT INTO sales_items (sale_id, part_number, quantity, sell_price, line_total) VALUES "
      "('SAL-1', ' belt ', 2, 40, 80), ('SAL-1', 'MISC', 1, 20, 20),"
      "('SAL-1', 'SYS:LABOR', 1, 20, 20), ('SAL-1', 'SYS:DELIVERY', 1, 5, 5),"
      "('STR-1', 'BELT', 5, 10, 50), ('SAL-0', 'BELT', 1, 50, 50);");
}

// Each test gets a fresh server whose seed creates only the parts table, with the cost and
// stock_type columns the YTD part is checked against.
class OpeningBalance : public ::testing::Test {
 protected:
  OpeningBalance() : s(options()) {}
  static TestServerOptions options() {
    TestServerOptions o;
    o.seed = [](TestDb& db) {
      db.exec("CREATE TABLE parts (part_number TEXT PRIMARY KEY, cost REAL, stock_type TEXT)");
    };
    return o;
  }
  // SetUp runs after the constructor, so the server and its database exist when seed_year writes.
  void SetUp() override { seed_year(s.db()); }
  // This year's YTD lines in item_id order, each cell followed by a space and each row by "| ";
  // empty when there are no lines.
  std::string lines() {
    std::string out;
    for (const auto& row : s.db().rows("SELECT part_number, description, quantity, sell_price, "
                                       "line_total FROM sales_items WHERE sale_id = 'YTD-" +
                                       year() + "' ORDER BY item_id")) {
      for (const auto& v : row) out += v.value_or("NULL") + " ";
      out += "| ";
    }
    return out;
  }
  std::string header() {
    // rows.at(0) throws when no YTD header exists, so a missing record fails the test loudly.
    const auto rows = s.db().rows(
        "SELECT invoice_number, sale_date, customer_id, final_total, tax_amount, status, "
        "subtotal, labor_charges, delivery_charges FROM sales_history WHERE sale_id = 'YTD-" +
        year() + "'");
    std::string out;
    for (const auto& v : rows.at(0)) out += v.value_or("NULL") + " ";
    return out;
  }
  TestServer s;
};

TEST_F(OpeningBalance, GetShowsTheExistingTotalsWithoutARecord) {
  // The GET reports the current totals and writes nothing: parts 100 from the subtotal, cost 60,
  // labour 20, delivery 5, tax 7.
  const HttpResponse r = s.get("/api/bf/init-ytd");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body,
            "{\"parts_sales\":100,\"parts_cost\":60,\"labor\":20,\"delivery\":5,\"tax\":7}\n");
}

TEST_F(OpeningBalance, PostWritesTheAdjustmentsAndGetShowsTheTargets) {
  const std::string targets =
      R"({"parts_sales": 1000, "parts_cost": 600, "labor": 200, "delivery": 50, "tax": 70})";
  // Each adjustment is target minus current: parts 1000 − 100 = 900, cost 600 − 60 = 540, labour
  // 180, delivery 45, tax 63.
  const HttpResponse r = s.post("/api/bf/init-ytd", targets);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"success\":true}\n");
  // Total: (1000 + 200 + 50 + 70) - 132.
  EXPECT_EQ(header(), "YTD-INIT 01/01/" + year() + " CASH 1188.0 63.0 COMPLETED 900.0 180.0 45.0 ");
  EXPECT_EQ(lines(),
            "SYS:YTD-PARTS YTD PARTS REVENUE 1.0 900.0 900.0 | "
            "SYS:LABOR YTD LABOR REVENUE 1.0 180.0 180.0 | "
            "SYS:DELIVERY YTD DELIVERY REVENUE 1.0 45.0 45.0 | ");
  // The cost adjustment of 540 is kept as the cost of the SYS:YTD-PARTS part, with stock type SYS.
  EXPECT_TRUE(s.db().scalar("SELECT description || ' ' || cost || ' ' || stock_type FROM parts "
                            "WHERE part_number = 'SYS:YTD-PARTS'") ==
              "YTD PARTS REVENUE 540.0 SYS");
  // The GET now reports the targets, because the record's adjustments add onto the existing
  // totals.
  EXPECT_EQ(s.get("/api/bf/init-ytd").body,
            "{\"parts_sales\":1000,\"parts_cost\":600,\"labor\":200,\"delivery\":50,\"tax\":70}\n");
  // A second POST replaces the record whole.
  s.post("/api/bf/init-ytd",
         R"({"parts_sales": 100, "parts_cost": 60, "labor": 20, "delivery": 5, "tax": 7})");
  // Only one YTD-INIT header remains after the second POST.
  EXPECT_TRUE(s.db().scalar("SELECT COUNT(*) FROM sales_history WHERE invoice_number = "
                            "'YTD-INIT'") == "1");
}

TEST_F(OpeningBalance, ZeroAdjustmentsWriteAHeaderOnlyAndKeepAnOldCost) {
  // A parts cost of 75 against the base of 60 leaves 15 on the YTD part.
  s.post("/api/bf/init-ytd",
         R"({"parts_sales": 100, "parts_cost": 75, "labor": 20, "delivery": 5, "tax": 7})");
  ASSERT_TRUE(s.db().scalar("SELECT cost FROM parts WHERE part_number = 'SYS:YTD-PARTS'") ==
              "15.0");
  // Targets equal to the existing totals: every adjustment 0, no lines, the part's old
  // cost stays and the GET counts it.
  EXPECT_EQ(
      s.post("/api/bf/init-ytd",
             R"({"parts_sales": 100, "parts_cost": 60, "labor": 20, "delivery": 5, "tax": 7})")
          .status,
      200);
  // Targets equal to the base totals give an all-zero header, and no lines follow.
  EXPECT_EQ(header(), "YTD-INIT 01/01/" + year() + " CASH 0.0 0.0 COMPLETED 0.0 0.0 0.0 ");
  EXPECT_EQ(lines(), "");
  EXPECT_TRUE(s.db().scalar("SELECT cost FROM parts WHERE part_number = 'SYS:YTD-PARTS'") ==
              "15.0");
  // parts_cost is 75: the base 60 plus the 15 still on the YTD part.
  EXPECT_EQ(s.get("/api/bf/init-ytd").body,
            "{\"parts_sales\":100,\"parts_cost\":75,\"labor\":20,\"delivery\":5,\"tax\":7}\n");
}

TEST_F(OpeningBalance, LowerPartsSalesGiveANegativeLine) {
  s.post("/api/bf/init-ytd",
         R"({"parts_sales": 40, "parts_cost": 60, "labor": 20, "delivery": 5, "tax": 7})");
  // Parts sales of 40 against 100 give a line of 40 − 100 = −60.
  EXPECT_EQ(lines(), "SYS:YTD-PARTS YTD PARTS REVENUE 1.0 -60.0 -60.0 | ");
  // The cost adjustment is 60 − 60 = 0.
  EXPECT_TRUE(s.db().scalar("SELECT cost FROM parts WHERE part_number = 'SYS:YTD-PARTS'") == "0.0");
}

TEST_F(OpeningBalance, MethodsAndBadBodies) {
  // PUT is neither GET nor POST, and gets 405 with a plain-text body.
  const HttpResponse put = s.request("PUT", "/api/bf/init-ytd");
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.body, "METHOD NOT ALLOWED\n");
  // Malformed JSON, a labour figure given as a string, a JSON array and an empty body are each
  // rejected the same way.
  for (const char* body : {"{", R"({"labor": "5"})", "[1]", ""}) {
    SCOPED_TRACE(body);
    const HttpResponse r = s.post("/api/bf/init-ytd", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"error\": \"Invalid payload\"}\n");
  }
  // None of the bad bodies left a YTD row.
  EXPECT_TRUE(s.db().scalar("SELECT COUNT(*) FROM sales_history WHERE sale_id LIKE 'YTD-%'") ==
              "0");
}

// A header that cannot be written leaves the old record in place: the deletes before it
// are undone with it.
TEST_F(OpeningBalance, AFailedHeaderKeepsTheOldRecord) {
  s.post("/api/bf/init-ytd",
         R"({"parts_sales": 1000, "parts_cost": 600, "labor": 200, "delivery": 50, "tax": 70})");
  // The trigger refuses only the new YTD-INIT header, after the old record has already been
  // deleted.
  s.db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON sales_history WHEN NEW.invoice_number = "
      "'YTD-INIT' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const HttpResponse r = s.post("/api/bf/init-ytd", R"({"parts_sales": 1})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\": \"Failed to create initialization record\"}\n");
  // The old header and its lines survive, so the deletes were rolled back together with the failed
  // insert.
  EXPECT_EQ(header(), "YTD-INIT 01/01/" + year() + " CASH 1188.0 63.0 COMPLETED 900.0 180.0 45.0 ");
  EXPECT_NE(lines(), "");
}

// A line that cannot be written takes the whole record back: the year keeps the record
// it had, never a header without its lines.
TEST_F(OpeningBalance, AFailedLineKeepsTheOldRecord) {
  s.post("/api/bf/init-ytd",
         R"({"parts_sales": 1000, "parts_cost": 600, "labor": 200, "delivery": 50, "tax": 70})");
  const std::string before = header() + lines();
  // The trigger refuses only the labour line; the POST below sets labour to 30, an adjustment of
  // 30 − 20 = 10, so such a line is written and fails.
  s.db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON sales_items WHEN NEW.part_number = 'SYS:LABOR' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const HttpResponse r = s.post("/api/bf/init-ytd", R"({"parts_sales": 10, "labor": 30})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\": \"Failed to create initialization record\"}\n");
  // Header and lines are exactly as before, with no new header left without its lines.
  EXPECT_EQ(header() + lines(), before);
}

TEST(AutoCalc, AddsUpTheCustomersYearToDate) {
  TestServer s;
  // With no customers the sum is 0, before the ytd_sales column even exists; the route answers a
  // DELETE the same way.
  EXPECT_EQ(s.request("DELETE", "/api/bf/auto-calc").body, "{\"ytd_customer_sum\":0}\n");
  s.db().exec(
      "ALTER TABLE customers ADD COLUMN ytd_sales REAL DEFAULT 0.0;"
      "INSERT INTO customers (customer_id, ytd_sales) VALUES ('A', 10.5), ('B', 2), ('C', NULL)");
  // 10.5 + 2 = 12.5; C's NULL adds nothing.
  EXPECT_EQ(s.get("/api/bf/auto-calc").body, "{\"ytd_customer_sum\":12.5}\n");
}

}  // namespace
}  // namespace kv::test
