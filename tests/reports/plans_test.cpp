// The report statements seek this year's ledger rows and each line's part through the
// kv_ indexes start-up builds, instead of walking the whole ledger.
#include "reports/fixture.hpp"
#include "reports/sql.hpp"
#include "support/explain.hpp"

namespace kv::test::reports {
namespace {

namespace q = kv::reports::sql;

void expect_uses(TestDb& db, const store::Statement& query, std::vector<std::string> indexes) {
  const std::string p = plan(db, query);
  for (const std::string& index : indexes)
    EXPECT_NE(p.find(index), std::string::npos) << index << " not used by\n"
                                                << query.sql << "\n"
                                                << p;
  // No step reads a ledger table or the part master row by row (scans of the statements'
  // own grouped rows are fine).
  for (const char* scan : {"SCAN h\n", "SCAN i\n", "SCAN p\n", "SCAN sales_history\n"})
    EXPECT_EQ(p.find(scan), std::string::npos) << scan << query.sql << "\n" << p;
}

TEST(ReportPlans, LedgerStatementsSeekTheYear) {
  TestServer s(seeded(report_ledger));
  TestDb& db = s.db();
  const q::Today t{"2025", "03"};
  const std::vector<std::string> year_lines = {"kv_sales_history_fin_year",
                                               "kv_sales_items_sale_id", "kv_parts_cost"};
  expect_uses(
      db, q::account_totals(t),
      {"kv_sales_history_fin_year", "kv_sales_items_sale_id", "COVERING INDEX kv_parts_cost_type"});
  expect_uses(db, q::dfs_months(t), year_lines);
  expect_uses(db, q::financial_sums(t), year_lines);
  expect_uses(db, q::cash_takings(t), {"kv_sales_history_fin_year"});
  expect_uses(db, q::customer_sales(t), {"kv_sales_history_period"});
}

}  // namespace
}  // namespace kv::test::reports
