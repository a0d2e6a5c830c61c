// The report statements seek this year's ledger rows and each line's part through the
// kv_ indexes start-up builds, instead of walking the whole ledger.
#include "reports/fixture.hpp"
#include "reports/sql.hpp"
#include "support/explain.hpp"

namespace kv::test::reports {
namespace {

namespace q = kv::reports::sql;

// No step reads a ledger table or the part master row by row (scans of the statements'
// own grouped rows are fine).
const PlanRules kNoLedgerScans{
    .never = {"SCAN h\n", "SCAN i\n", "SCAN p\n", "SCAN sales_history\n"}};

TEST(ReportPlans, LedgerStatementsSeekTheYear) {
  TestServer s(seeded(report_ledger));
  TestDb& db = s.db();
  const q::Today t{"2025", "03"};
  const std::vector<std::string> year_lines = {"kv_sales_history_fin_year",
                                               "kv_sales_items_sale_id", "kv_parts_cost"};
  expect_plan(
      db, q::account_totals(t),
      {"kv_sales_history_fin_year", "kv_sales_items_sale_id", "COVERING INDEX kv_parts_cost_type"},
      kNoLedgerScans);
  expect_plan(db, q::dfs_months(t), year_lines, kNoLedgerScans);
  expect_plan(db, q::financial_sums(t), year_lines, kNoLedgerScans);
  expect_plan(db, q::cash_takings(t), {"kv_sales_history_fin_year"}, kNoLedgerScans);
  expect_plan(db, q::customer_sales(t), {"kv_sales_history_period"}, kNoLedgerScans);
}

}  // namespace
}  // namespace kv::test::reports
