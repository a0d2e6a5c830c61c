// The daily cash, daily parts and summary reports, checked against hand figures and
// against the plain statements the reports are defined by.
#include "common/text.hpp"
#include "invoicing/fixture.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kv::test::invoicing {
namespace {

// Every figure is a multiple of 1/4, so sums are exact whatever order rows come in.
// Keys are stored in lower case and padded with blanks on both sides of the joins.
void seed_reports(TestDb& db) {
  // The schema is built first so that every table the inserts below write to is in place.
  takeover_schema(db);
  // Each row is chosen to hit one rule of the reports. SAL-6 is dated 3/14/2025 without zero
  // padding, SAL-7 has no date and SAL-8 no invoice number. The YTD-INIT rows are opening
  // balances. The MAINT rows carry in customer_id the activity text that the summary counts. Part
  // numbers differ from the master in case and blanks (' filter-2', 'blade-1 '), so only a
  // trimmed, upper-cased join finds their cost.
  db.exec(R"(
INSERT INTO parts (part_number, description, quantity_on_hand, cost) VALUES
  ('BLADE-1', 'MOWER BLADE', 10, 9.5), (' filter-2', 'AIR FILTER', -2, 2.25),
  ('NOCOST', 'NO COST', 3, NULL), ('SYS:YTD-PARTS', 'YTD PARTS REVENUE', NULL, 1200);
INSERT INTO customers (customer_id, name, phone1) VALUES
  ('C100', 'JANE SMITH', NULL), (' c200 ', '  ', NULL);
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total,
  tax_amount, status, subtotal, labor_charges, delivery_charges) VALUES
  ('SAL-1', '5001', '03/14/2025', 'c100', 82.5, 2.5, 'COMPLETED', 30, 50, 0),
  ('WEB-1', 'W-5001', '03/14/2025', 'WEB-GUEST', 120, 8, 'PENDING', 112, 0, 0),
  ('WEB-2', 'W-5002', '03/14/2025', 'C100', 10.5, 0.5, 'CANCELLED', 10, 0, 0),
  ('STR-1', 'S-00042', '03/14/2025', 'C100', 70, 0, 'STORED', 70, 0, 0),
  ('STR-2', '5900', '03/14/2025', 'C100', 66, 0, 'STORED', 66, 0, 0),
  ('RCV-1', 'RCV-PO7', '03/14/2025', 'VENDOR RCV', 0, 0, NULL, 0, 0, 0),
  ('SAL-2', '5002', '03/20/2025', '', 10.5, 0, 'COMPLETED', 10.5, 0, 0),
  ('SAL-3', '5003', '03/21/2025', 'C200', 8, 0, 'COMPLETED', 8, 0, 0),
  ('SAL-4', '5004', '12/05/2025', 'C100', 40, 0, 'COMPLETED', 24, 0, 16),
  ('SAL-5', '5005', '06/30/2024', 'C100', 1000, 0, 'COMPLETED', 1000, 0, 0),
  ('SAL-6', '5006', '3/14/2025', 'C100', 4, 0, 'COMPLETED', 4, 0, 0),
  ('SAL-7', '5007', NULL, 'C100', 4, 0, 'COMPLETED', 4, 0, 0),
  ('SAL-8', NULL, '03/14/2025', 'C100', 4, 0, 'COMPLETED', 4, 0, 0),
  ('YTD-2025', 'YTD-INIT', '01/01/2025', 'CASH', 5000, 0, 'COMPLETED', 3000, 1500, 500),
  ('YTD-2024', 'YTD-INIT', '01/01/2024', 'CASH', 7, 0, 'COMPLETED', 4, 2, 1),
  ('MNT-1', 'MAINT', '03/14/2025', 'PART INITIAL CREATION', 0, 0, NULL, 0, 0, 0),
  ('MNT-2', 'MAINT', '03/14/2025', 'UPD: DESCRIPTION:NEW BLADE', 0, 0, NULL, 0, 0, 0),
  ('MNT-3', 'MAINT', '03/02/2025', 'UPD: PRICE:4', 0, 0, NULL, 0, 0, 0),
  ('DEL-1', 'MAINT', '03/14/2025', 'PART PURGED: OLD-1', 0, 0, NULL, 0, 0, 0),
  ('DEL-2', 'MAINT', '03/14/2025', 'CUSTOMER PURGED: C9', 0, 0, NULL, 0, 0, 0),
  ('PI-1', 'MAINT', '03/14/2025', 'PI UPD: QTY 2.00 BIN A1', 0, 0, NULL, 0, 0, 0),
  ('CST-1', 'MAINT', '03/14/2025', 'CUSTOMER PROFILE CREATED', 0, 0, NULL, 0, 0, 0),
  ('CST-2', 'MAINT', '03/14/2025', 'UPD: NAME:JANE SMITH', 0, 0, NULL, 0, 0, 0),
  ('CST-3', 'MAINT', '04/01/2025', 'UPD: PHONE1:555', 0, 0, NULL, 0, 0, 0);
INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, line_total) VALUES
  ('SAL-1', 'blade-1 ', 'MOWER BLADE', 2, 15, 30),
  ('SAL-1', 'SYS:LABOR', 'MECHANICAL LABOR SERVICE CHARGE', 1, 50, 50),
  ('WEB-1', 'SYS:NOTE', 'WEB ORDER BY: WEB GUEST CHECKOUT', 0, 0, 0),
  ('WEB-1', 'FILTER-2', 'AIR FILTER', 4, 28, 112),
  ('WEB-2', 'NOCOST', NULL, 1, 10, 10),
  ('STR-1', 'BLADE-1', 'MOWER BLADE', 7, 10, 70),
  ('STR-2', 'BLADE-1', 'MOWER BLADE', 6, 11, 66),
  ('RCV-1', 'BLADE-1', 'INVENTORY RECEIPT', 5, 0, 0),
  ('SAL-2', 'NOPE', 'NOT IN MASTER', 1, 10.5, 10.5),
  ('SAL-3', 'FILTER-2', 'AIR FILTER', 1, 8, 8),
  ('SAL-3', NULL, 'NO PART NUMBER', 1, 0, 0),
  ('SAL-4', 'SYS:DELIVERY', 'PICKUP/DELIVERY TRANSPORTATION CHARGE', 1, 16, 16),
  ('SAL-4', 'BLADE-1', 'MOWER BLADE', 1, 24, 24),
  ('SAL-5', 'BLADE-1', 'MOWER BLADE', 100, 10, 1000),
  ('SAL-8', 'BLADE-1', 'MOWER BLADE', 1, 4, 4),
  ('YTD-2025', 'SYS:YTD-PARTS', 'YTD PARTS REVENUE', 1, 3000, 3000),
  ('YTD-2025', 'SYS:LABOR', 'YTD LABOR REVENUE', 1, 1500, 1500),
  ('YTD-2025', 'SYS:DELIVERY', 'YTD DELIVERY REVENUE', 1, 500, 500),
  ('YTD-2024', 'SYS:YTD-PARTS', 'YTD PARTS REVENUE', 1, 4, 4),
  ('MNT-1', 'BLADE-1', 'INITIAL ACQUISITION ENTRY', 10, 15, 0);
)");
}

// Each test below builds its own TestServer from these options.
TestServerOptions reports() {
  return seeded(seed_reports);
}

// Walks a dotted path such as "sales.gross" one key at a time through nested JSON objects and
// returns the number at its end through jnum. A missing key throws from at() rather than yielding
// 0.
double at(const boost::json::value& v, std::string_view path) {
  const boost::json::value* cur = &v;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    // When no dot is left, dot is npos, so the length npos - start makes substr take the rest. For
    // "sales.gross" the first pass takes "sales" (0..5), the second takes "gross" from 6, and the
    // loop then breaks.
    cur = &cur->at(path.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return jnum(*cur);
}

TEST(SalesReports, DailyFiguresOfADay) {
  TestServer s(reports());
  auto r = s.get("/api/reports/daily?date=03/14/2025");
  ASSERT_EQ(r.status, 200);
  auto v = parse(r);
  // Day: the posted sale and the pending web order; not the cancelled web order (no sale),
  // the held invoices, the receipt, the maintenance entries, nor the undated-number row's
  // lines.
  EXPECT_EQ(at(v, "total_cash"), 82.5 + 120);
  // Only SAL-1 carries labour on 03/14; the cancelled WEB-2 and the held STR rows have none.
  EXPECT_EQ(at(v, "labor_total"), 50);
  EXPECT_EQ(at(v, "tax_total"), 2.5 + 8);
  // The part lines of the day: SAL-1's blade (30), WEB-1's zero-priced note line and its filters
  // (112). SAL-1's SYS:LABOR line is left out of parts.
  EXPECT_EQ(at(v, "parts_retail"), 30 + 0 + 112);
  // 'blade-1 ' on SAL-1 finds BLADE-1 at 9.5 and FILTER-2 on WEB-1 finds ' filter-2' at 2.25, both
  // only through the trimmed, case-blind join. The note line matches no part, so it costs 0.
  EXPECT_EQ(at(v, "parts_cost"), 2 * 9.5 + 4 * 2.25);
  // Year 2025: later sales of the year and every opening balance, whatever its year.
  EXPECT_EQ(at(v, "ytd_cash"), 82.5 + 120 + 10.5 + 8 + 40 + 4 + 5000 + 7);
  // 50 from SAL-1 plus the labour of both openings, 1500 from 2025 and 2 from 2024.
  EXPECT_EQ(at(v, "ytd_labor"), 50 + 1500 + 2);
  EXPECT_EQ(at(v, "ytd_delivery"), 16 + 500 + 1);
  // The day's 142, then SAL-2's unmatched NOPE line (10.5), SAL-3's filter (8), SAL-4's blade (24)
  // and the two SYS:YTD-PARTS opening lines (3000 and 4). SAL-3's line with no part number adds 0.
  EXPECT_EQ(at(v, "ytd_parts_retail"), 30 + 112 + 10.5 + 8 + 24 + 3000 + 4);
  // 19 and 9 from the day, 2.25 for SAL-3's filter, 9.5 for SAL-4's blade. Each opening's
  // SYS:YTD-PARTS line has quantity 1 and finds the master row costed 1200, once for 2025 and once
  // for 2024.
  EXPECT_EQ(at(v, "ytd_parts_cost"), 19 + 9 + 2.25 + 9.5 + 1200 + 1200);
  // Stock value, negative stock lowering it.
  EXPECT_EQ(at(v, "inventory_value"), 10 * 9.5 - 2 * 2.25);
  // Checks the key order of the body: total_cash comes first, and its value 202.5 starts with "2".
  EXPECT_EQ(r.body.substr(0, 15), "{\"total_cash\":2");
}

TEST(SalesReports, SummaryFiguresAndMaintenanceCounts) {
  TestServer s(reports());
  // The short form 3/14/25 selects the same day as 03/14/2025.
  auto v = parse(s.get("/api/reports/summary?date=3/14/25"));
  EXPECT_EQ(at(v, "sales.parts"), 30 + 112);
  // Gross is parts plus labour plus delivery (142 + 50 + 0), not the receipts, which also hold
  // tax.
  EXPECT_EQ(at(v, "sales.gross"), 30 + 112 + 50);
  EXPECT_EQ(at(v, "sales.total_receipts"), 82.5 + 120);
  EXPECT_EQ(at(v, "sales.invoice_count"), 2);
  // 192 of gross less the cost of the part lines, 2 × 9.5 for the blades and 4 × 2.25 for the
  // filters.
  EXPECT_EQ(at(v, "sales.profit"), 30 + 112 + 50 - 19 - 9);
  EXPECT_EQ(at(v, "parts.qty_sold"), 2 + 0 + 4);
  // Of the day's MAINT rows, only MNT-1 carries 'PART INITIAL CREATION'. MNT-3 is dated 03/02, so
  // it falls outside the day.
  EXPECT_EQ(at(v, "parts.new_added"), 1);
  EXPECT_EQ(at(v, "parts.deleted"), 1);
  EXPECT_EQ(at(v, "parts.price_updates"), 1);
  EXPECT_EQ(at(v, "parts.pi_counts"), 1);
  EXPECT_EQ(at(v, "customers.new_added"), 1);
  EXPECT_EQ(at(v, "customers.updated"), 1);
  EXPECT_EQ(at(v, "customers.deleted"), 1);
  // An empty period still writes every key with 0, in this fixed order, and the body ends with a
  // newline.
  EXPECT_EQ(s.get("/api/reports/summary?date=01/01/1999").body,
            R"({"sales":{"gross":0,"parts":0,"labor":0,"delivery":0,"tax":0,)"
            R"("total_receipts":0,"invoice_count":0,"profit":0},"parts":{"qty_sold":0,)"
            R"("new_added":0,"deleted":0,"price_updates":0,"pi_counts":0},)"
            R"("customers":{"new_added":0,"updated":0,"deleted":0}})"
            "\n");
  // A month: the March updates of parts counted together.
  v = parse(s.get("/api/reports/summary?date=3/25"));
  // MNT-2 (03/14) and MNT-3 (03/02). A description change counts as a price update, since only the
  // 'UPD:' prefix is tested.
  EXPECT_EQ(at(v, "parts.price_updates"), 2);
  // CST-2 falls in March; CST-3, dated 04/01, does not.
  EXPECT_EQ(at(v, "customers.updated"), 1);
}

TEST(SalesReports, PartsReportNamesTheCustomer) {
  TestServer s(reports());
  // A month given as MM/YYYY.
  auto r = s.get("/api/reports/parts?date=03/2025");
  ASSERT_EQ(r.status, 200);
  auto list = parse(r).as_array();
  std::vector<std::string> seen;
  for (const auto& line : list)
    seen.push_back(fmt::format("{} {} {} {}", std::string(line.at("invoice_number").as_string()),
                               std::string(line.at("part_number").as_string()),
                               std::string(line.at("customer_name").as_string()),
                               jnum(line.at("cost"))));
  // Lines run by date, then by invoice number. The name falls back to the customer id when no
  // customer matches (WEB-GUEST) or when the matched name is only blanks (' c200 ' shows as C200),
  // and to CASH SALE when the id is empty. The part number is shown as written on the line, and a
  // part missing from the master costs 0. Labour lines, lines with no part number and the held,
  // cancelled and undated-number rows do not appear.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"5001 blade-1 JANE SMITH 9.5", "W-5001 SYS:NOTE WEB-GUEST 0",
                                      "W-5001 FILTER-2 WEB-GUEST 2.25", "5002 NOPE CASH SALE 0",
                                      "5003 FILTER-2 C200 2.25"}));
  // The keys of each line come out in alphabetical order.
  const std::string first =
      R"([{"cost":9.5,"customer_name":"JANE SMITH","description":"MOWER BLADE",)"
      R"("extended":30,"invoice_number":"5001","part_number":"blade-1","price":15,)"
      R"("qty":2,"sale_date":"03/14/2025"},)";
  EXPECT_EQ(r.body.substr(0, first.size()), first);
  // An empty month answers an empty array followed by a newline.
  EXPECT_EQ(s.get("/api/reports/parts?date=02/2025").body, "[]\n");
}

TEST(SalesReports, ReportDateForms) {
  TestServer s(reports());
  struct Case {
    const char* date;
    double total_receipts;
  } cases[] = {
      // The cancelled web order of 03/14 (10.5) is no sale.
      {"03/14/2025", 202.5}, {"3/14/25", 202.5},       {"03/2025", 221}, {"3/25", 221},
      {"3/2025", 4},  // only the row written 3/14/2025 matches 3/%/2025
      {"2025-03-14", 0},     {"%203/14/25%20", 202.5}, {"12/5/25", 40},
  };
  for (const Case& c : cases) {
    auto v = parse(s.get(std::string("/api/reports/summary?date=") + c.date));
    EXPECT_EQ(at(v, "sales.total_receipts"), c.total_receipts) << c.date;
  }
  // Without "/" the day finds nothing and the year holds only the opening balances.
  auto v = parse(s.get("/api/reports/daily?date=2025-03-14"));
  // 2025-03-14 is matched whole, as written, against the dates and finds no row.
  EXPECT_EQ(at(v, "total_cash"), 0);
  // The year term becomes '%/2025-03-14', which matches no date, so only the two YTD-INIT
  // openings, 5000 and 7, remain.
  EXPECT_EQ(at(v, "ytd_cash"), 5007);
  // No date: today.
  v = parse(s.get("/api/reports/summary"));
  // The day a report is run with no date counts no seeded sale here.
  EXPECT_EQ(at(v, "sales.invoice_count"), 0);
  // A posted invoice is dated today, so it shows in the dateless summary that follows.
  s.post("/api/invoice/psi", R"({"total_amount":12})");
  v = parse(s.get("/api/reports/summary"));
  EXPECT_EQ(at(v, "sales.invoice_count"), 1);
  EXPECT_EQ(at(v, "sales.total_receipts"), 12);
}

TEST(SalesReports, FailedQueries) {
  TestServer s(reports());
  // Renaming these columns makes every statement that names tax_amount or cost fail, while the row
  // counts still work.
  s.db().exec(
      "ALTER TABLE sales_history RENAME COLUMN tax_amount TO tax;"
      "ALTER TABLE parts RENAME COLUMN cost TO unit_cost;");
  // The period figures log their failures; year and stock figures fail silently.
  auto daily = s.get("/api/reports/daily?date=03/14/2025");
  EXPECT_EQ(daily.status, 200);
  // Every figure falls back to 0 and the reply stays 200, even for figures whose statement never
  // named a renamed column.
  EXPECT_EQ(daily.body, R"({"total_cash":0,"parts_retail":0,"parts_cost":0,"labor_total":0,)"
                        R"("delivery_total":0,"tax_total":0,"ytd_cash":0,"ytd_parts_retail":0,)"
                        R"("ytd_parts_cost":0,"ytd_labor":0,"ytd_delivery":0,"ytd_tax":0,)"
                        R"("inventory_value":0})"
                        "\n");
  EXPECT_TRUE(s.log_contains(">> DCR SUMMARY ERROR: no such column: h.tax_amount"));
  EXPECT_TRUE(s.log_contains(">> DCR COST ERROR: no such column: p.cost"));
  auto parts = s.get("/api/reports/parts?date=03/2025");
  EXPECT_EQ(parts.status, 200);
  // A failed parts report answers "[]" with no newline, while an empty result that succeeds ends
  // with "\n".
  EXPECT_EQ(parts.body, "[]");
  EXPECT_TRUE(s.log_contains(">> DPR QUERY ERROR: no such column: p.cost"));
  // The summary's sums fail; its counts still come.
  auto summary = parse(s.get("/api/reports/summary?date=03/14/2025"));
  EXPECT_EQ(at(summary, "sales.gross"), 0);
  EXPECT_EQ(at(summary, "sales.profit"), 0);
  EXPECT_EQ(at(summary, "parts.qty_sold"), 0);
  // The maintenance counts name neither renamed column, so MNT-1 is still counted.
  EXPECT_EQ(at(summary, "parts.new_added"), 1);
}

// The literal statements the reports are defined by, with their values written in.
constexpr std::string_view kRevenue =
    "h.invoice_number != 'MAINT' AND h.invoice_number NOT LIKE 'S-%' AND h.invoice_number NOT "
    "LIKE 'RCV-%' AND h.status != 'STORED' AND h.invoice_number != 'YTD-INIT'";
// Unlike kRevenue, it keeps the YTD-INIT openings and itself drops cancelled orders. In both, a
// NULL status or NULL invoice number makes != yield NULL, so such rows drop out, while IS NOT
// keeps a NULL status.
constexpr std::string_view kRevenueWithOpening =
    "h.invoice_number != 'MAINT' AND h.invoice_number NOT LIKE 'S-%' AND h.invoice_number NOT "
    "LIKE 'RCV-%' AND h.status != 'STORED' AND h.status IS NOT 'CANCELLED'";
// The reports' sums also leave cancelled web orders out; the journal still lists them.
constexpr std::string_view kNotCancelled = " AND h.status IS NOT 'CANCELLED'";
// Line part numbers meet the master trimmed and upper-cased. A master key found twice after
// trimming, as the fixture adds, joins a line twice and doubles its share of every sum. The
// reports must do the same.
constexpr std::string_view kLinesFrom =
    " FROM sales_history h JOIN sales_items i ON i.sale_id = h.sale_id LEFT JOIN parts p ON "
    "TRIM(UPPER(i.part_number)) = TRIM(UPPER(p.part_number))";
// A line with a NULL part number makes NOT IN yield NULL, so such lines drop out as well.
constexpr std::string_view kPartLines = " AND i.part_number NOT IN ('SYS:LABOR', 'SYS:DELIVERY')";

// Reads the first row of a one-row aggregate as numbers. value() throws on a NULL cell, so every
// column selected through this helper is wrapped in IFNULL or is a COUNT.
std::vector<double> literal(TestDb& db, const std::string& sql) {
  std::vector<double> out;
  const auto rows = db.rows(sql);
  for (const auto& cell : rows.at(0)) out.push_back(std::stod(cell.value()));
  return out;
}

// A number cell as the reports read it: NULL is 0.
double cell_num(const std::optional<std::string>& v) {
  return v ? std::stod(*v) : 0;
}

// The date forms each comparison runs over. The report condition after the date is
// normalised; the journal's, of the date as sent.
struct DateCase {
  // The date exactly as the request sends it, URL escapes included.
  const char* param;
  // The report's date term once the date is normalised, which also selects the period's
  // maintenance rows for the counts.
  const char* condition;
  // What the year sums match as '%/year'.
  const char* year;
  // The journal's date term, built from the date as sent, without padding.
  const char* journal;
};
// For 3/25 the reports look for '03/%/2025' in year 2025, while the journal looks for '3/%/25'. A
// date with no "/" becomes an exact match, and its whole text is used as the year.
const DateCase kCases[] = {
    {"03/14/2025", "h.sale_date = '03/14/2025'", "2025", "h.sale_date = '03/14/2025'"},
    {"3/25", "h.sale_date LIKE '03/%/2025'", "2025", "h.sale_date LIKE '3/%/25'"},
    {"03/2025", "h.sale_date LIKE '03/%/2025'", "2025", "h.sale_date LIKE '03/%/2025'"},
    {"12/2025", "h.sale_date LIKE '12/%/2025'", "2025", "h.sale_date LIKE '12/%/2025'"},
    {"06/30/2024", "h.sale_date = '06/30/2024'", "2024", "h.sale_date = '06/30/2024'"},
    {"2025-03-14", "h.sale_date = '2025-03-14'", "2025-03-14", "h.sale_date = '2025-03-14'"},
    {"ab/%25", "h.sale_date LIKE 'ab/%/%'", "%", "h.sale_date LIKE 'ab/%/%'"},
};

// The report rows of a case's period, and of its year with the opening figures.
std::string period_of(const DateCase& c) {
  // For 03/14/2025: "h.sale_date = '03/14/2025' AND <revenue terms> AND h.status IS NOT
  // 'CANCELLED'".
  return std::string(c.condition) + " AND " + std::string(kRevenue) + std::string(kNotCancelled);
}
// For year 2025 the term is "(h.sale_date LIKE '%/2025' OR h.invoice_number = 'YTD-INIT') AND
// ...". Openings of every year therefore join the year's sums, as the 7 from 2024 did above.
std::string year_of(const DateCase& c) {
  return fmt::format("(h.sale_date LIKE '%/{}' OR h.invoice_number = 'YTD-INIT') AND {}", c.year,
                     kRevenueWithOpening);
}

// The reports' rows with messier ones on top: a NULL status, lower-case numbers, a
// duplicate master key, and maintenance entries that only nearly match the counted
// prefixes and activity texts.
class ReportsEqualPlainStatements : public ::testing::Test {
 protected:
  // The fixture adds a lower-case held number (s-77), a NULL status (SAL-10) and a lower-case
  // 'maint' sale with a line that has no quantity. It also adds counted texts in the wrong case or
  // with a trailing blank, a PI entry under 'maint', a DEL- row that is no purge and a NULL
  // activity. Whatever the plain statements below make of each, the reports must agree.
  void SetUp() override {
    s.db().exec(R"(
INSERT INTO parts (part_number, cost, quantity_on_hand) VALUES ('blade-1 ', 0.25, 1);
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, status)
  VALUES ('SAL-9', 's-77', '03/14/2025', 'C100', 3, 'COMPLETED'),
         ('SAL-10', '5010', '03/15/2025', 'C100', 5, NULL),
         ('SAL-11', 'maint', '03/16/2025', 'C100', 6, 'COMPLETED'),
         ('MNT-9', 'MAINT', '03/14/2025', 'part initial creation', 0, NULL),
         ('mnt-10', 'MAINT', '03/14/2025', 'upd: SPECS:X', 0, NULL),
         ('MNT-11', 'MAINT', '03/14/2025', 'PART PURGED: X', 0, NULL),
         ('DEL-PO-1', 'MAINT', '03/14/2025', 'SYS MAINT', 0, NULL),
         ('DEL-3', 'MAINT', '03/18/2025', 'CUSTOMER PURGED: C8', 0, NULL),
         ('PI-2', 'maint', '03/14/2025', 'PI UPD: QTY 1.00 BIN B2', 0, 'COMPLETED'),
         ('PI-3', 'MAINT', '03/14/2025', NULL, 0, NULL),
         ('CST-4', 'MAINT', '03/14/2025', 'CUSTOMER PROFILE CREATED ', 0, NULL),
         ('CST-5', 'MAINT', '12/01/2025', 'UPD: CITY:X', 0, NULL);
INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES
  ('SAL-11', 'blade-1', 1, 6), ('SAL-11', 'SYS:LABOR', NULL, NULL);
)");
  }

  // s must be declared before db, since db is bound to s.db() as the object is built.
  TestServer s{reports()};
  TestDb& db = s.db();
};

// The daily report's figures: the period's sums and the year's.
TEST_F(ReportsEqualPlainStatements, Daily) {
  for (const DateCase& c : kCases) {
    const std::string period = period_of(c);
    const std::string year = year_of(c);
    // The period's header sums, in the order the got vector reads the report.
    auto sums = literal(db,
                        "SELECT IFNULL(SUM(final_total), 0), IFNULL(SUM(labor_charges), 0), "
                        "IFNULL(SUM(delivery_charges), 0), IFNULL(SUM(tax_amount), 0) FROM "
                        "sales_history h WHERE " +
                            period);
    // The period's part lines: retail is the sum of line totals, and cost is quantity times master
    // cost, with 0 where no master matches.
    auto parts =
        literal(db,
                "SELECT IFNULL(SUM(i.line_total), 0), IFNULL(SUM(i.quantity * "
                "IFNULL(p.cost, 0.0)), 0)" +
                    std::string(kLinesFrom) + " WHERE " + period + std::string(kPartLines));
    auto ytd = literal(db,
                       "SELECT IFNULL(SUM(final_total), 0), IFNULL(SUM(labor_charges), 0), "
                       "IFNULL(SUM(delivery_charges), 0), IFNULL(SUM(tax_amount), 0) FROM "
                       "sales_history h WHERE " +
                           year);
    auto ytd_parts =
        literal(db,
                "SELECT IFNULL(SUM(i.line_total), 0), IFNULL(SUM(i.quantity * "
                "IFNULL(p.cost, 0.0)), 0)" +
                    std::string(kLinesFrom) + " WHERE " + year + std::string(kPartLines));
    auto daily = parse(s.get(std::string("/api/reports/daily?date=") + c.param));
    // The got and want vectors pair up index by index, so their two orders must stay in step.
    const std::vector<double> got{
        at(daily, "total_cash"), at(daily, "labor_total"),      at(daily, "delivery_total"),
        at(daily, "tax_total"),  at(daily, "parts_retail"),     at(daily, "parts_cost"),
        at(daily, "ytd_cash"),   at(daily, "ytd_labor"),        at(daily, "ytd_delivery"),
        at(daily, "ytd_tax"),    at(daily, "ytd_parts_retail"), at(daily, "ytd_parts_cost")};
    const std::vector<double> want{sums[0], sums[1], sums[2], sums[3], parts[0],     parts[1],
                                   ytd[0],  ytd[1],  ytd[2],  ytd[3],  ytd_parts[0], ytd_parts[1]};
    // The param is streamed with each failure, so a failure names its date form.
    EXPECT_EQ(got, want) << c.param;
  }
}

// The summary: every figure, and the seven counts.
TEST_F(ReportsEqualPlainStatements, Summary) {
  // The seven maintenance counts of the summary, as the report defines them.
  const std::pair<const char*, const char*> counts[] = {
      {"parts.new_added", "h.sale_id LIKE 'MNT-%' AND h.customer_id = 'PART INITIAL CREATION'"},
      {"parts.deleted", "h.sale_id LIKE 'DEL-%' AND h.customer_id LIKE 'PART PURGED:%'"},
      {"parts.price_updates", "h.sale_id LIKE 'MNT-%' AND h.customer_id LIKE 'UPD:%'"},
      {"parts.pi_counts", "h.sale_id LIKE 'PI-%'"},
      {"customers.new_added",
       "h.sale_id LIKE 'CST-%' AND h.customer_id = 'CUSTOMER PROFILE CREATED'"},
      {"customers.updated", "h.sale_id LIKE 'CST-%' AND h.customer_id LIKE 'UPD:%'"},
      {"customers.deleted", "h.sale_id LIKE 'DEL-%' AND h.customer_id LIKE 'CUSTOMER PURGED:%'"},
  };
  for (const DateCase& c : kCases) {
    const std::string period = period_of(c);
    auto summary = parse(s.get(std::string("/api/reports/summary?date=") + c.param));
    // The last column counts the period's revenue headers as invoices.
    auto head = literal(db,
                        "SELECT IFNULL(SUM(final_total), 0), IFNULL(SUM(subtotal), 0), "
                        "IFNULL(SUM(labor_charges), 0), IFNULL(SUM(delivery_charges), 0), "
                        "IFNULL(SUM(tax_amount), 0), COUNT(h.sale_id) FROM sales_history h "
                        "WHERE " +
                            period);
    auto lines =
        literal(db,
                "SELECT IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0), "
                "IFNULL(SUM(i.quantity), 0)" +
                    std::string(kLinesFrom) + " WHERE " + period + std::string(kPartLines));
    // Gross is built from subtotal, labour and delivery, so tax never enters it or the profit.
    const double gross = head[1] + head[2] + head[3];
    const std::pair<const char*, double> figures[] = {
        {"sales.gross", gross},           {"sales.parts", head[1]},
        {"sales.labor", head[2]},         {"sales.delivery", head[3]},
        {"sales.tax", head[4]},           {"sales.total_receipts", head[0]},
        {"sales.invoice_count", head[5]}, {"sales.profit", gross - lines[0]},
        {"parts.qty_sold", lines[1]},
    };
    std::vector<std::string> got_summary, want_summary;
    // Each figure is compared as "key value" text, so a failure names the figure that differs.
    for (const auto& [key, want] : figures) {
      got_summary.push_back(fmt::format("{} {}", key, at(summary, key)));
      want_summary.push_back(fmt::format("{} {}", key, want));
    }
    // The counts use the bare date term and invoice_number = 'MAINT', without the revenue terms,
    // so the NULL status on maintenance rows does not hide them.
    for (const auto& [key, clause] : counts) {
      got_summary.push_back(fmt::format("{} {}", key, at(summary, key)));
      want_summary.push_back(
          fmt::format("{} {}", key,
                      literal(db, fmt::format("SELECT COUNT(*) FROM sales_history h WHERE {} AND "
                                              "h.invoice_number = 'MAINT' AND {}",
                                              c.condition, clause))[0]));
    }
    EXPECT_EQ(got_summary, want_summary) << c.param;
  }
}

// The parts report: the same lines, with their dates and numbers in the stated order (the
// plain statement leaves the lines of one invoice in no particular order).
TEST_F(ReportsEqualPlainStatements, PartsReport) {
  for (const DateCase& c : kCases) {
    const std::string period = period_of(c);
    // The customer name is the trimmed name, else the trimmed customer id, else CASH SALE. This is
    // the same fallback the hand test saw with C200 and WEB-GUEST.
    auto rows = db.rows(
        "SELECT h.invoice_number, h.sale_date, i.part_number, i.description, i.quantity, "
        "IFNULL(p.cost, 0.0), i.sell_price, i.line_total, COALESCE(NULLIF(TRIM(c.name), ''), "
        "NULLIF(TRIM(h.customer_id), ''), 'CASH SALE')" +
        std::string(kLinesFrom) +
        " LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = TRIM(UPPER(c.customer_id)) WHERE " +
        period + std::string(kPartLines) + " ORDER BY h.sale_date ASC, h.invoice_number ASC");
    using Line = std::pair<std::string, std::string>;  // order key, the whole line
    std::vector<Line> want_lines, got_lines;
    for (const auto& row : rows) {
      // The order key is date|invoice, the order the statement sorts by.
      const std::string key = row[1].value_or("") + "|" + row[0].value_or("");
      // The fields run in the alphabetical key order of the report's JSON, cost first and
      // sale_date last, matching the got lines below.
      want_lines.emplace_back(
          key, fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", cell_num(row[5]),
                           trim(row[8].value_or("")), trim(row[3].value_or("")), cell_num(row[7]),
                           trim(row[0].value_or("")), trim(row[2].value_or("")), cell_num(row[6]),
                           cell_num(row[4]), trim(row[1].value_or(""))));
    }
    const auto report = parse(s.get(std::string("/api/reports/parts?date=") + c.param));
    for (const auto& line : report.as_array()) {
      // jstr reads a JSON string field of this line.
      const auto str = [&](const char* k) { return jstr(line.at(k)); };
      got_lines.emplace_back(
          str("sale_date") + "|" + str("invoice_number"),
          fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", jnum(line.at("cost")), str("customer_name"),
                      str("description"), jnum(line.at("extended")), str("invoice_number"),
                      str("part_number"), jnum(line.at("price")), jnum(line.at("qty")),
                      str("sale_date")));
    }
    std::vector<std::string> got_keys, want_keys;
    for (const Line& l : got_lines) got_keys.push_back(l.first);
    for (const Line& l : want_lines) want_keys.push_back(l.first);
    // Comparing the keys in order first checks the report's sort, then sorting both whole-line
    // lists checks their content whatever the order of lines within one invoice.
    EXPECT_EQ(got_keys, want_keys) << c.param;
    std::sort(got_lines.begin(), got_lines.end());
    std::sort(want_lines.begin(), want_lines.end());
    EXPECT_EQ(got_lines, want_lines) << c.param;
  }
}

// The journal search selects its day or month with the same period terms.
TEST_F(ReportsEqualPlainStatements, JournalSearch) {
  for (const DateCase& c : kCases) {
    std::vector<std::string> want_journal, got_journal;
    // The journal uses kRevenue without kNotCancelled, so cancelled web orders are listed. It
    // takes its date term as sent, not normalised, sorts newest first and stops at 1000 rows. A
    // missing invoice number shows the sale id, and a missing customer shows CASH SALE, with no
    // trimming.
    for (const auto& row :
         db.rows("SELECT COALESCE(h.invoice_number, h.sale_id, ''), COALESCE(h.sale_date, ''), "
                 "COALESCE(c.name, 'CASH SALE'), COALESCE(h.final_total, 0.0) FROM sales_history h "
                 "LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = TRIM(UPPER(c.customer_id)) "
                 "WHERE " +
                 std::string(kRevenue) + " AND " + c.journal +
                 " ORDER BY h.sale_date DESC, h.invoice_number DESC LIMIT 1000"))
      want_journal.push_back(fmt::format("{}|{}|{}|{}", row[0].value_or(""), row[1].value_or(""),
                                         row[2].value_or(""), cell_num(row[3])));
    const auto journal = parse(s.get(std::string("/api/journal/search?date=") + c.param));
    for (const auto& e : journal.as_array())
      got_journal.push_back(fmt::format("{}|{}|{}|{}", jstr(e.at("invoice_number")),
                                        jstr(e.at("date_created")), jstr(e.at("customer_name")),
                                        jnum(e.at("final_total"))));
    // The whole list is compared in order, so the DESC sort is checked too.
    EXPECT_EQ(got_journal, want_journal) << c.param;
  }
}

}  // namespace
}  // namespace kv::test::invoicing
