// The sales totals by account, the DFS report and the financial summary, against hand
// figures for this year's ledger.
#include "reports/fixture.hpp"

namespace kv::test::reports {
namespace {

// Every figure is a multiple of 1/4, so sums are exact whatever order rows come in. Part
// keys are stored in lower case and padded with blanks; 'sys:labor ' is a WG part, so the
// labour lines join it (cost 1).
void seed_financial(TestDb& db) {
  report_ledger(db);
  const Calendar c = calendar();
  db.exec(fmt::format(R"(
INSERT INTO parts (part_number, quantity_on_hand, cost, stock_type) VALUES
  ('BLADE-1', 10, 9.5, 'ST'), (' mower-wg ', 2, 300, 'WG'), ('sys:labor ', NULL, 1, 'WG'),
  ('SYS:YTD-PARTS', NULL, 1200, 'SYS'), ('NOCOST', 3, NULL, NULL);
INSERT INTO customers (customer_id, name, account_balance) VALUES
  ('C100', 'JANE', 250.5), ('C200', 'BOB', -50.25);
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total,
  tax_amount, status, sale_type) VALUES
  ('SAL-1', '5001', '{m}/10/{y}', ' c100 ', 232.5, 2.5, 'COMPLETED', '1'),
  ('SAL-2', '5002', ' {o}/05/{y} ', 'C200', 41.25, 1.25, 'COMPLETED', '2'),
  ('WEB-1', 'W-5001', '{m}/11/{y}', 'WEB-GUEST', 106, 6, 'PENDING', 'WEB'),
  ('STR-1', 'S-00042', '{m}/11/{y}', 'C100', 70, 0, 'STORED', '1'),
  ('STR-2', '5900', '{m}/11/{y}', 'C100', 66, 0, 'STORED', '1'),
  ('RCV-1', 'RCV-PO7', '{m}/11/{y}', 'VENDOR RCV', 0, 0, NULL, NULL),
  ('MNT-1', 'MAINT', '{m}/11/{y}', 'PART INITIAL CREATION', 0, 0, NULL, NULL),
  ('SAL-5', '5005', '{m}/10/{ly}', 'C100', 1010, 10, 'COMPLETED', '1'),
  ('YTD-{y}', 'YTD-INIT', '01/01/{y}', 'CASH', 5000, 0, 'COMPLETED', NULL);
INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES
  ('SAL-1', 'blade-1 ', 2, 30), ('SAL-1', 'SYS:LABOR', 1, 50), ('SAL-1', ' mower-wg', 1, 400),
  ('SAL-1', 'NOCOST', -1, -250),
  ('SAL-2', 'BLADE-1', 1, 24), ('SAL-2', 'SYS:DELIVERY', 1, 16),
  ('WEB-1', 'BLADE-1', 4, 100), ('STR-1', 'BLADE-1', 7, 70), ('STR-2', 'BLADE-1', 6, 66),
  ('RCV-1', 'BLADE-1', 5, 0), ('MNT-1', 'BLADE-1', 10, 0), ('SAL-5', 'BLADE-1', 100, 1000),
  ('YTD-{y}', 'SYS:YTD-PARTS', 1, 3000), ('YTD-{y}', 'SYS:LABOR', 1, 1500),
  ('YTD-{y}', 'SYS:DELIVERY', 1, 500);
)",
                      fmt::arg("y", c.y), fmt::arg("ly", c.ly), fmt::arg("m", c.m),
                      fmt::arg("o", c.other)));
}

std::string period(const boost::json::value& v, const char* code, const char* which) {
  const auto& p = v.at(code).at(which);
  return fmt::format("{} {} {} {}", jstr(p.at("sales")), jstr(p.at("cost")), jstr(p.at("margin")),
                     jstr(p.at("percentage")));
}

TEST(FinancialStatements, AccountTotals) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_financial));
  auto r = s.request("DELETE", "/api/fin-totals");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  auto v = parse(r);
  // Labour on a WG part number stays labour; its cost comes from that part.
  EXPECT_EQ(period(v, "350.14", "ytd"), "1550.00 2.00 1548.00 99.9");
  EXPECT_EQ(period(v, "320.01", "ytd"), "400.00 300.00 100.00 25.0");
  // Stored under a posted number and web orders count; S-, RCV-, MAINT and last year's
  // same month do not; the opening balance's parts and delivery lines do.
  EXPECT_EQ(period(v, "341.03", "ytd"), "3486.00 1323.50 2162.50 62.0");
  if (c.month != 1) {
    EXPECT_EQ(period(v, "350.14", "monthly"), "50.00 1.00 49.00 98.0");
    EXPECT_EQ(period(v, "320.01", "monthly"), "400.00 300.00 100.00 25.0");
    // Negative sales: percentage 0.0, the margin still written.
    EXPECT_EQ(period(v, "341.03", "monthly"), "-54.00 114.00 -168.00 0.0");
  }
  EXPECT_EQ(r.body.substr(0, 10), "{\"320.01\":");
}

TEST(FinancialStatements, NoSalesGivesZeroTexts) {
  TestServer s(seeded(report_ledger));
  const std::string zero =
      R"({"monthly":{"sales":"0.00","cost":"0.00","margin":"0.00","percentage":"0.0"},)"
      R"("ytd":{"sales":"0.00","cost":"0.00","margin":"0.00","percentage":"0.0"}})";
  EXPECT_EQ(s.get("/api/fin-totals").body,
            "{\"320.01\":" + zero + ",\"341.03\":" + zero + ",\"350.14\":" + zero + "}\n");
  EXPECT_EQ(
      s.get("/api/dfs-report").body,
      R"({"ytd":{"parts_revenue":0,"labor_revenue":0,"delivery_revenue":0,"operating_revenue":0,)"
      R"("tax_collected":0,"manual_adjustments":0,"cash_receipts":0,"cogs":0,"gross_profit":0},)"
      R"("assets":{"inventory_valuation":0,"ar_customer":0,"ar_workorders":0,"total_assets":0},)"
      R"("monthly":[)" +
          [] {
            std::string months;
            for (int i = 0; i < 12; ++i)
              months += std::string(i ? "," : "") +
                        R"({"parts_revenue":0,"labor_delivery":0,"cogs":0,"gross_profit":0})";
            return months;
          }() +
          "]}\n");
  EXPECT_EQ(s.get("/api/financial-report").body,
            R"({"inventory_total":0,"cash_balance":0,"ar_balance":0,"sales_month":0,)"
            R"("cogs_month":0,"tax_month":0,"sales_ytd":0,"cogs_ytd":0,"tax_ytd":0})"
            "\n");
}

TEST(FinancialStatements, DFSReport) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_financial));
  auto v = parse(s.get("/api/dfs-report"));
  const auto& ytd = v.at("ytd");
  EXPECT_EQ(jnum(ytd.at("labor_revenue")), 1550);
  EXPECT_EQ(jnum(ytd.at("delivery_revenue")), 516);
  EXPECT_EQ(jnum(ytd.at("parts_revenue")), 3370);
  EXPECT_EQ(jnum(ytd.at("operating_revenue")), 5436);
  // Labour lines add no cost here, whatever part they join.
  EXPECT_EQ(jnum(ytd.at("cogs")), 1623.5);
  EXPECT_EQ(jnum(ytd.at("gross_profit")), 5436 - 1623.5);
  // SAL-1's four lines add its tax once.
  EXPECT_EQ(jnum(ytd.at("tax_collected")), 2.5 + 1.25 + 6);
  EXPECT_EQ(jnum(ytd.at("manual_adjustments")), 0);
  EXPECT_EQ(jnum(ytd.at("cash_receipts")), 5436 + 9.75);
  const auto& assets = v.at("assets");
  EXPECT_EQ(jnum(assets.at("inventory_valuation")), 10 * 9.5 + 2 * 300);
  EXPECT_EQ(jnum(assets.at("ar_customer")), 200.25);
  EXPECT_EQ(jnum(assets.at("ar_workorders")), 0);
  EXPECT_EQ(jnum(assets.at("total_assets")), 200.25 + 695);
  const auto& months = v.at("monthly").as_array();
  ASSERT_EQ(months.size(), 12u);
  auto month = [&](int m) {
    const auto& o = months[static_cast<std::size_t>(m - 1)];
    return fmt::format("{} {} {} {}", jnum(o.at("parts_revenue")), jnum(o.at("labor_delivery")),
                       jnum(o.at("cogs")), jnum(o.at("gross_profit")));
  };
  if (c.month != 1) {
    // The opening balance lands in January.
    EXPECT_EQ(month(1), "3000 2000 1200 3800");
    EXPECT_EQ(month(c.month), "346 50 414 -18");
  }
  EXPECT_EQ(month(std::stoi(c.other)), "24 16 9.5 30.5");

  // The part master's cost today prices every past line.
  s.db().exec("UPDATE parts SET cost = 10 WHERE part_number = 'BLADE-1'");
  v = parse(s.get("/api/dfs-report"));
  EXPECT_EQ(jnum(v.at("ytd").at("cogs")), 1623.5 + (2 + 1 + 4 + 6) * 0.5);
  EXPECT_EQ(jnum(v.at("monthly").at(std::stoi(c.other) - 1).at("cogs")), 10);
}

TEST(FinancialStatements, FinancialSummary) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_financial));
  auto r = s.get("/api/financial-report");
  ASSERT_EQ(r.status, 200);
  auto v = parse(r);
  EXPECT_EQ(jnum(v.at("inventory_total")), 695);
  EXPECT_EQ(jnum(v.at("ar_balance")), 200.25);
  // Labour lines count as sales, costed at the WG part of their number.
  EXPECT_EQ(jnum(v.at("sales_ytd")), 5436);
  EXPECT_EQ(jnum(v.at("cogs_ytd")), 1623.5 + 2);
  EXPECT_EQ(jnum(v.at("tax_ytd")), 9.75);
  if (c.month != 1) {
    EXPECT_EQ(jnum(v.at("sales_month")), 230 + 100 + 66);
    EXPECT_EQ(jnum(v.at("cogs_month")), 19 + 300 + 1 + 38 + 57);
    EXPECT_EQ(jnum(v.at("tax_month")), 2.5 + 6);
  }
  // The year's takings not charged to an account: every financial header of the year
  // but SAL-2 (sale type "2"), the opening balance included.
  EXPECT_EQ(jnum(v.at("cash_balance")), 232.5 + 106 + 66 + 5000);
  s.db().exec("UPDATE sales_history SET sale_type = '2' WHERE sale_id = 'WEB-1'");
  EXPECT_EQ(jnum(parse(s.get("/api/financial-report")).at("cash_balance")), 232.5 + 66 + 5000);

  for (const char* method : {"POST", "DELETE"}) {
    auto refused = s.request(method, "/api/financial-report");
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(refused.body, "METHOD NOT ALLOWED\n");
  }
}

TEST(FinancialStatements, FailedLedgerQuery) {
  struct Case {
    const char* route;
    const char* log;
  } cases[] = {
      {"/api/fin-totals", ">> SQLITE ENGINE ERROR (FIN TOTALS): no such column: p.cost"},
      {"/api/dfs-report", ">> DFS SQLITE EXCEPTION: no such column: p.cost"},
      {"/api/financial-report", ">> FIN REPORT ERROR: no such column: p.cost"},
  };
  TestServer s(seeded(seed_financial));
  // A ledger without the joined column: the part master lost its cost.
  s.db().exec("ALTER TABLE parts RENAME COLUMN cost TO unit_cost");
  for (const Case& c : cases) {
    auto r = s.get(c.route);
    EXPECT_EQ(r.status, 500) << c.route;
    EXPECT_EQ(r.body, "DATABASE QUERY FAILED\n") << c.route;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.route;
    EXPECT_TRUE(s.log_contains(c.log)) << c.log;
  }
}

}  // namespace
}  // namespace kv::test::reports

namespace kv::test::reports {
namespace {

// A figure of a reply by its dotted path; the sales totals' texts read as numbers.
double figure(const boost::json::value& v, std::string_view path) {
  const boost::json::value* cur = &v;
  for (std::size_t start = 0;;) {
    // Account codes hold a dot of their own: "350.14".
    std::size_t dot = path.find('.', start);
    if (path.substr(start, 3) == "350" || path.substr(start, 3) == "341")
      dot = path.find('.', dot + 1);
    cur = &cur->at(path.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return cur->is_string() ? std::stod(jstr(*cur)) : jnum(*cur);
}

// Whole-ledger replies are reused while nothing changes: every write after one was made,
// by the server itself or by another connection to the file, shows in the next reply.
TEST(FinancialStatements, FiguresFollowEveryWrite) {
  TestServer s(seeded(seed_financial));
  struct Figure {
    const char* route;
    const char* path;
  };
  const Figure figures[] = {
      {"/api/dfs-report", "ytd.labor_revenue"}, {"/api/dfs-report", "ytd.cogs"},
      {"/api/financial-report", "sales_ytd"},   {"/api/financial-report", "cogs_ytd"},
      {"/api/fin-totals", "350.14.ytd.sales"},  {"/api/fin-totals", "341.03.ytd.cost"},
      {"/api/reports/daily", "ytd_labor"},      {"/api/reports/daily", "ytd_parts_cost"},
      {"/api/reports/daily", "ytd_cash"},
  };
  struct Write {
    const char* what;
    std::function<void()> write;
    std::vector<double> change;  // per figure above
  } writes[] = {
      {"a posting by the server",
       [&] {
         ASSERT_EQ(
             s.post("/api/invoice/psi", R"({"labor_charges":40,"tax_amount":2,"total_amount":42})")
                 .status,
             200);
       },
       // The labour line joins the WG part 'sys:labor ' (cost 1).
       {40, 0, 40, 1, 40, 0, 40, 0, 42}},
      {"a cost raised by another connection",
       [&] { s.db().exec("UPDATE parts SET cost = 10.5 WHERE part_number = 'BLADE-1'"); },
       // This year's BLADE-1 units: 2 + 1 + 4 + 6 (the daily year leaves out the held
       // invoice and the date with a trailing blank).
       {0, 13, 0, 13, 0, 13, 0, 6, 0}},
      {"an invoice deleted by another connection",
       [&] { s.db().exec("DELETE FROM sales_history WHERE sale_id = 'SAL-1'"); },
       {-50, -(2 * 10.5 + 300), -230, -(2 * 10.5 + 300 + 1), -50, -2 * 10.5, 0, -(2 * 10.5 + 300),
        -232.5}},
  };
  const auto read = [&] {
    std::vector<double> out;
    for (const Figure& f : figures) out.push_back(figure(parse(s.get(f.route)), f.path));
    return out;
  };
  std::vector<double> before = read();
  for (const Write& w : writes) {
    EXPECT_EQ(read(), before) << "unchanged before " << w.what;
    w.write();
    const std::vector<double> after = read();
    for (std::size_t i = 0; i < std::size(figures); ++i)
      EXPECT_EQ(after[i] - before[i], w.change[i])
          << w.what << ": " << figures[i].route << " " << figures[i].path;
    before = after;
  }
}

}  // namespace
}  // namespace kv::test::reports
