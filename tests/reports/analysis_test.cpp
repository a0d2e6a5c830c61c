// The customer sales ranking, stock ageing and fast movers.
#include "reports/fixture.hpp"
#include "reports/handlers.hpp"

#include <set>

namespace kv::test::reports {
namespace {

// Seeds customers and sales headers from this year, last year and other months. Each sales row
// stands for one rule the ranking must keep. Customer keys differ from sales keys only in case and
// blanks (' c200 ' against 'C200', 'C100' against 'c100' and 'C100 '), so the report has to match
// them trimmed and upper-cased.
void seed_ranking(TestDb& db) {
  report_ledger(db);
  const Calendar c = calendar();
  // Named fields fill the dates: {m} is this month, {o} another month of this year, {y} this year
  // and {ly} last year, all as texts from calendar(). Because fmt reads braces, the SQL itself can
  // hold none.
  db.exec(fmt::format(R"(
INSERT INTO customers (customer_id, name, phone1) VALUES
  ('C100', 'JANE', '555-1000'), (' c200 ', NULL, ''), ('C300', 'HELD ONLY', NULL),
  ('C400', 'LAST YEAR', NULL), ('C500', 'TINY', NULL), ('C600', 'OTHER MONTH', '6');
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, status)
  VALUES
  ('SAL-1', '5001', '{m}/10/{y}', 'c100', 100.5, 'COMPLETED'),
  ('SAL-2', '5002', '{o}/10/{y}', 'C100 ', 50, 'COMPLETED'),
  ('STR-1', '5900', '{m}/11/{y}', 'C200', 70, 'STORED'),
  ('STR-2', 'S-00042', '{m}/11/{y}', 'C300', 80, 'STORED'),
  ('SAL-3', '5003', '{m}/10/{ly}', 'C400', 900, 'COMPLETED'),
  ('SAL-4', '5004', '{m}/12/{y}', 'C500', 0.0005, 'COMPLETED'),
  ('SAL-5', '5005', '{o}/12/{y}', 'C600', 20, 'COMPLETED'),
  ('SAL-6', '5006', '{m}/12/{y}', 'NOBODY', 5000, 'COMPLETED'),
  ('SAL-7', 'rcv-9', '{m}/12/{y}', 'C600', 7000, 'COMPLETED'),
  ('YTD-{y}', 'YTD-INIT', '01/01/{y}', 'C600', 9000, 'COMPLETED'),
  ('SAL-8', '5008', '{m}/12/{y}', 'C600', NULL, 'COMPLETED'),
  ('SAL-9', '5009', '{m}/12/{y}', NULL, 30, 'COMPLETED');
)",
                      fmt::arg("y", c.y), fmt::arg("ly", c.ly), fmt::arg("m", c.m),
                      fmt::arg("o", c.other)));
}

// The ranking answers PUT as well as GET. C100 has 100.5 this month plus 50 in another month, for
// 150.5. C600 keeps only SAL-5's 20 once the receipt, the opening balance and the NULL total drop
// out.
TEST(AnalysisReports, CustomerRanking) {
  TestServer s(seeded(seed_ranking));
  auto r = s.request("PUT", "/api/reports/csr");
  // ASSERT stops the test here, so a failed request does not go on to compare the body.
  ASSERT_EQ(r.status, 200);
  // Held invoices under S- numbers, last year's sales, receipts (lower-case rcv- too), the
  // opening balance, 0.0005 of sales and keys without a customer are left out; a stored
  // invoice under a posted number counts.
  EXPECT_EQ(r.body,
            R"([{"customer_id":"C100","customer_name":"JANE","mtd_sales":100.5,)"
            R"("phone":"555-1000","ytd_sales":150.5},)"
            R"({"customer_id":"c200","customer_name":"UNKNOWN","mtd_sales":70,"phone":"---",)"
            R"("ytd_sales":70},)"
            R"({"customer_id":"C600","customer_name":"OTHER MONTH","mtd_sales":0,"phone":"6",)"
            R"("ytd_sales":20}])"
            "\n");
  // Without the customers table the query fails. The route still answers 200 with an empty list,
  // without the trailing newline the filled reply has, and writes the SQLite error to the log.
  s.db().exec("DROP TABLE customers");
  r = s.get("/api/reports/csr");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "[]");
  EXPECT_TRUE(s.log_contains(">> CSR QUERY ERROR: no such table: customers"));
}

TEST(AnalysisReports, CustomerRankingReadsTheColumnsATakeoverTableHas) {
  // A name only in a later candidate column is shown; a row holding a non-finite figure
  // cannot be read and is left out.
  TestServer s(seeded([](TestDb& db) {
    seed_ranking(db);
    // SQLite reads 9e999 as infinity, the non-finite figure that removes C100. C600's NULL name
    // falls through to cust_name, which comes back trimmed of its blanks.
    db.exec(
        "ALTER TABLE customers ADD COLUMN cust_name TEXT;"
        "UPDATE customers SET name = NULL, cust_name = ' ALT ' WHERE customer_id = 'C600';"
        "UPDATE customers SET account_balance = 9e999 WHERE customer_id = 'C100';");
  }));
  const auto r = s.get("/api/reports/csr");
  EXPECT_EQ(r.body,
            R"([{"customer_id":"c200","customer_name":"UNKNOWN","mtd_sales":70,"phone":"---",)"
            R"("ytd_sales":70},)"
            R"({"customer_id":"C600","customer_name":"ALT","mtd_sales":0,"phone":"6",)"
            R"("ytd_sales":20}])"
            "\n");
}

// Every case counts from January 2025 as (2025*12 + 1) - (year*12 + month). 11/30/2024 gives 24301
// - 24299 = 2. "11/30/  24" reads year 0, taken as 2000, so 24301 - 24011 = 290. "+1" reads as
// month 1 and gives 12, not the 13 of "ab". Dates in the future clamp to 0.
TEST(AnalysisReports, MonthsWithoutSale) {
  struct Case {
    const char* last_sale;
    std::int64_t months;
  } cases[] = {
      // Across the year boundary; the day is ignored.
      {"NEVER", 999},
      {"11/30/2024", 2},
      {"12/31/2023", 13},
      {"11/30/2024 10:00", 2},
      // Not in the past.
      {"01/15/2025", 0},
      {"03/01/2025", 0},
      // Years below 100 are this century's; a field that is not a number reads 0.
      {"11/30/0024", 2},
      {"1/5/2024xx", 300},
      {"11/30/  24", 290},
      {"ab/cd/2024", 13},
      {"+1/01/2024", 12},
      // Not a date of three fields in its first ten characters.
      {"11/30/24", 0},
      {"2024-11-30", 0},
      {"a/b/c/d/e/f", 0},
      {"", 0},
  };
  // Each case runs against the fixed January 2025, so the figures do not depend on today's date.
  // The text under test is streamed with a failing assertion.
  for (const Case& c : cases)
    EXPECT_EQ(kv::reports::months_without_sale(c.last_sale, 2025, 1), c.months) << c.last_sale;
}

// Seeds parts whose last sale dates give known ages. 11/30 of last year lies (y*12 + M) -
// ((y-1)*12 + 11) = M + 1 months before current month M. P-WG, sold today, reads 0, and NULL or
// blank dates read 999. P-NOSTOCK has no stock and P-TEXT a quantity that is not a number; neither
// appears in any listing.
void seed_stock(TestDb& db) {
  report_ledger(db);
  const Calendar c = calendar();
  const std::string boundary = fmt::format("11/30/{}", c.ly);  // M + 1 months ago
  db.exec(fmt::format(R"(
INSERT INTO parts (part_number, description, source, quantity_on_hand, cost, stock_type,
  last_sale_date, ytd_sales) VALUES
  ('P-OLD', 'OLD', 'STENS', 2, 3.25, 'ST', '{b}', 0),
  ('P-NEVER', 'NEVER', NULL, 1, 10, NULL, NULL, 0),
  ('P-BLANK', NULL, 'stens ', '4', '', '', '  ', 0),
  ('P-NOSTOCK', 'GONE', 'STENS', 0, 5, 'ST', NULL, 0),
  ('P-TEXT', 'TEXT QTY', 'STENS', 'N/A', 5, 'ST', NULL, 0),
  ('P-WG', 'MOWER', 'HUSQ', 1, 500, 'WG', '{today}', 0);
)",
                      fmt::arg("b", boundary), fmt::arg("today", c.this_month(1))));
}

// Reduces each /api/reports/psa row to "part:months" in reply order, so a listing is compared as a
// sequence of short texts.
std::vector<std::string> listed(TestServer& s, const std::string& query) {
  std::vector<std::string> out;
  const auto reply = parse(s.get("/api/reports/psa" + query));
  for (const auto& row : reply.as_array())
    out.push_back(
        fmt::format("{}:{}", jstr(row.at("part_number")), jnum(row.at("months_no_sale"))));
  return out;
}

TEST(AnalysisReports, StockAgeing) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_stock));
  // Kept once because most filtered listings below expect P-OLD at M + 1 months.
  const std::string across = fmt::format("P-OLD:{}", c.month + 1);
  using L = std::vector<std::string>;
  // Ordered by source (none first), then part number; no stock is never listed.
  EXPECT_EQ(listed(s, fmt::format("?months={}", c.month + 1)),
            (L{"P-NEVER:999", "P-OLD:" + std::to_string(c.month + 1), "P-BLANK:999"}));
  // One month more than P-OLD's age drops it, so the threshold keeps parts at least that many
  // months unsold.
  EXPECT_EQ(listed(s, fmt::format("?months={}", c.month + 2)), (L{"P-NEVER:999", "P-BLANK:999"}));
  EXPECT_EQ(listed(s, "?months=999"), (L{"P-NEVER:999", "P-BLANK:999"}));
  // A part never sold reads 999, so a threshold above that leaves nothing.
  EXPECT_EQ(listed(s, "?months=1000"), L{});
  // Months that are not a whole number mean 12; a negative one lists all stock.
  const L twelve = listed(s, "?months=12");
  // The empty string requests the route with no query at all. %2012 decodes to " 12", which is not
  // a whole number either.
  for (const char* months : {"", "?months=abc", "?months=%2012", "?months=1.5", "?months="})
    EXPECT_EQ(listed(s, months), twelve) << months;
  // With a negative threshold even P-WG, sold today at 0 months, is listed. Sorted by source text,
  // HUSQ comes before STENS and 'stens '.
  EXPECT_EQ(listed(s, "?months=-3"), (L{"P-NEVER:999", "P-WG:0", across, "P-BLANK:999"}));
  // Filters: source upper-cased and trimmed, stock type with empty read as ST.
  EXPECT_EQ(listed(s, "?months=0&source=%20stens%20"), (L{across, "P-BLANK:999"}));
  // NULL and empty stock types both count as ST, which keeps P-NEVER and P-BLANK. P-WG has type WG
  // and drops out.
  EXPECT_EQ(listed(s, "?months=0&type=st"), (L{"P-NEVER:999", across, "P-BLANK:999"}));
  // source=all lifts the source filter, so the lower-case wg type alone picks P-WG.
  EXPECT_EQ(listed(s, "?months=0&type=wg&source=all"), (L{"P-WG:0"}));

  // The first object fixes the field order, and extended is qty * cost = 2 * 3.25 = 6.5.
  auto r = s.get("/api/reports/psa?months=0&source=STENS");
  EXPECT_EQ(r.body.substr(0, r.body.find("},")),
            R"([{"part_number":"P-OLD","description":"OLD","source":"STENS","qty":2,"cost":3.25,)"
            R"("extended":6.5,"last_sale_date":")" +
                fmt::format("11/30/{}", c.ly) + R"(","months_no_sale":)" +
                std::to_string(c.month + 1));
  // P-BLANK comes second among the STENS rows. Its blank last sale date is reported as NEVER and
  // its NULL description as empty text.
  auto blank = parse(s.get("/api/reports/psa?months=0&source=STENS")).as_array().at(1);
  EXPECT_EQ(jstr(blank.at("last_sale_date")), "NEVER");
  EXPECT_EQ(jstr(blank.at("description")), "");

  // Dropping a column the query reads makes it fail; the route still answers 200 with an empty
  // list.
  s.db().exec("ALTER TABLE parts DROP COLUMN last_sale_date");
  r = s.get("/api/reports/psa");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "[]");
}

// Thirty parts carry ytd_sales 1 to 30, the odd ones under STENS and the even ones with no source,
// plus two rows with no sales. Only 25 come back, so P30 leads and P06 closes.
TEST(AnalysisReports, FastMoversTopTwentyFive) {
  TestServer s(seeded([](TestDb& db) {
    report_ledger(db);
    std::string sql;
    for (int i = 1; i <= 30; ++i)
      sql += fmt::format(
          "INSERT INTO parts (part_number, description, source, quantity_on_hand, cost, "
          "ytd_sales) VALUES ('P{:02d}', 'PART {}', {}, {}, 1.5, {});",
          i, i, i % 2 ? "'STENS'" : "NULL", i, i);
    sql += "INSERT INTO parts (part_number, ytd_sales) VALUES ('NONE', 0), ('TEXT', '');";
    db.exec(sql);
  }));
  auto list = parse(s.get("/api/reports/fmp")).as_array();
  ASSERT_EQ(list.size(), 25u);
  EXPECT_EQ(jstr(list.front().at("part_number")), "P30");
  EXPECT_EQ(jstr(list.back().at("part_number")), "P06");
  const std::string first =
      R"([{"cost":1.5,"description":"PART 29","part_number":"P29","qty":29,"source":"STENS",)"
      R"("ytd_sales":29},)";
  // With source=stens the top seller is P29, the highest odd number. This reply writes its keys in
  // alphabetical order.
  EXPECT_EQ(s.get("/api/reports/fmp?source=stens").body.substr(0, first.size()), first);
  EXPECT_EQ(parse(s.get("/api/reports/fmp?source=NOBODY")).as_array().size(), 0u);
  s.db().exec("ALTER TABLE parts DROP COLUMN ytd_sales");
  // Without ytd_sales the query fails and the body is an empty list with no newline.
  EXPECT_EQ(s.get("/api/reports/fmp").body, "[]");
}

}  // namespace
}  // namespace kv::test::reports
