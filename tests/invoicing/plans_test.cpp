// The statements of invoicing and the sales reports seek through the kv_ indexes that
// start-up builds, instead of scanning the ledger or the part master once per line.
#include "invoicing/fixture.hpp"
#include "invoicing/sql.hpp"
#include "ledger/entry.hpp"
#include "support/explain.hpp"

#include <fmt/format.h>

namespace kv::test::invoicing {
namespace {

namespace q = kv::invoicing::sql;

// Every table step seeks or walks an index; none scans a table.
const PlanRules kIndexed{.scans_use_an_index = true};

TEST(StatementPlans, UseTheIndexesBuiltAtStartUp) {
  TestServer s(seeded([](TestDb& db) { takeover_schema(db); }));
  TestDb& db = s.db();
  const std::string key = "customer_id";
  // A posting adds the part and customer columns its statements name.
  ASSERT_EQ(s.post("/api/invoice/psi", "{}").status, 200);

  // Posting.
  expect_plan(db, q::sell_part({"P1", "", 1.0, 0, 0}, "01/02/2025", "5001", "JO"), {"kv_parts_"},
              kIndexed);
  expect_plan(db, q::unsell_part({"P1", 1.0}), {"kv_parts_"}, kIndexed);
  expect_plan(db, q::number_in_use("S-00042"), {"kv_sales_history_invoice_number"}, kIndexed);
  expect_plan(db, q::posted_under("5001"), {"kv_sales_history_invoice_number"}, kIndexed);
  expect_plan(db, q::part_lines_of_sale("SAL-1"), {"kv_sales_items_sale_id"}, kIndexed);
  expect_plan(db, ledger::delete_lines_under("5001"),
              {"kv_sales_items_sale_id", "kv_sales_history_invoice_number"}, kIndexed);
  expect_plan(db, ledger::delete_headers_under("5001"), {"kv_sales_history_invoice_number"},
              kIndexed);
  expect_plan(db, q::uncharge_sales(key, "C1", 1.0), {"kv_customers_customer_id"}, kIndexed);
  expect_plan(db, q::move_balance(key, "C1", 1.0), {"kv_customers_customer_id"}, kIndexed);
  expect_plan(db, q::charge_sales(key, "C1", 1.0, "01/02/2025", "5001"),
              {"kv_customers_customer_id"}, kIndexed);

  // Stored invoices and the journal.
  expect_plan(db, q::stored_search("", key), {"kv_sales_history_stored_newest"}, kIndexed);
  expect_plan(db, q::stored_search("SMI", key),
              {"kv_sales_history_stored_newest", "kv_customers_customer_id"}, kIndexed);
  expect_plan(db, q::stored_lines("STR-1"), {"kv_sales_items_sale_id"}, kIndexed);
  expect_plan(db, q::journal_search("", "03/2025", "", key),
              {"kv_sales_history_period", "kv_customers_customer_id"}, kIndexed);
  expect_plan(db, q::journal_search("", "03/14/2025", "", key), {"kv_sales_history_sale_date"},
              kIndexed);
  expect_plan(db, q::journal_search("5001", "", "", key),
              {"kv_sales_history_invoice_number", "sqlite_autoindex_sales_history_1"}, kIndexed);
  expect_plan(db, q::journal_search("", "", "SMI", key), {"kv_sales_history_newest"}, kIndexed);
  // A customer's few rows: their keys, then the ledger's customer index.
  const std::vector<std::string> keys{"C100", "JANE"};
  expect_plan(db, q::journal_customer_keys("SMI", key), {"SCAN kv_ledger_customer_keys"});
  expect_plan(db, q::journal_search("", "", "SMI", key, &keys),
              {"SEARCH h USING INDEX kv_sales_history_customer_id", "kv_customers_customer_id"},
              {.never = {"SCAN h"}});
  expect_plan(db, q::journal_header("5001"),
              {"kv_sales_history_invoice_number", "sqlite_autoindex_sales_history_1"}, kIndexed);
  expect_plan(db, q::journal_lines("5001"), {"kv_sales_items_sale_id"}, kIndexed);

  // Reports, by day, by month and by year.
  for (const char* date : {"03/14/2025", "03/2025"}) {
    const char* period =
        date[2] == '/' && date[5] == '/' ? "kv_sales_history_sale_date" : "kv_sales_history_period";
    expect_plan(db, q::period_sums(date), {period}, kIndexed);
    expect_plan(db, q::period_retail_and_cost(date),
                {period, "kv_sales_items_sale_id", "kv_parts_cost"}, kIndexed);
    expect_plan(db, q::parts_report(date, key),
                {period, "kv_sales_items_sale_id", "kv_parts_cost", "kv_customers_customer_id"},
                kIndexed);
    expect_plan(db, q::summary_sums(date), {period}, kIndexed);
    expect_plan(db, q::summary_cost_and_quantity(date), {period, "kv_parts_cost"}, kIndexed);
    expect_plan(db, q::maintenance_count(date, ledger::MaintenanceKind::Count), {period}, kIndexed);
  }
  expect_plan(db, q::year_sums("03/14/2025"),
              {"MULTI-INDEX OR", "kv_sales_history_period", "kv_sales_history_invoice_number"},
              kIndexed);
  expect_plan(db, q::year_retail_and_cost("03/2025"),
              {"MULTI-INDEX OR", "kv_sales_history_period", "COVERING INDEX kv_sales_items_sale_id",
               "kv_parts_cost"},
              kIndexed);
}

// Start-up gathers the planner's statistics of a large ledger; with them a month's journal
// still seeks its month through the period index rather than walking the ledger newest
// first.
TEST(StatementPlans, MonthJournalSeeksItsMonthWithStatistics) {
  TestServer s(seeded([](TestDb& db) {
    takeover_schema(db);
    db.exec(R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 11999)
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, status)
SELECT 'SAL-' || i, 5000 + i, printf('%02d/%02d/%d', i % 12 + 1, i % 28 + 1, 2015 + i % 10),
       'C' || (i % 50), i, 'COMPLETED' FROM n;
)");
  }));
  EXPECT_TRUE(s.log_contains("Planner statistics gathered for sales_history (12000 rows)"));
  // A small table is left to the planner's guesses, which assume a large one.
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'customers'"), "0");
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) > 0 FROM sqlite_stat1 WHERE idx = "
                          "'kv_sales_history_period'"),
            "1");
  for (const char* month : {"03/2025", "12/2016"}) {
    expect_plan(s.db(), q::journal_search("", month, "", "customer_id"),
                {"SEARCH h USING INDEX kv_sales_history_period"}, {.never = {"SCAN h"}});
  }

  // Year sums carried forward read only the headers added since their mark, by rowid,
  // never the year's rows through its index.
  std::string error;
  auto handle = store::Database::open(s.db_path(), error);
  ASSERT_TRUE(handle) << error;
  store::Lease conn = handle->acquire();
  const std::int64_t last = 12000;
  const auto totals = q::year_sums_after(conn, "03/14/2024", last, {0.0, 0.0, 0.0, 0.0});
  const auto lines = q::year_retail_and_cost_after(conn, "03/14/2024", last, {0.0, 0.0});
  ASSERT_TRUE(totals && lines);
  for (const store::Statement* st : {&*totals, &*lines})
    expect_plan(s.db(), *st, {"SEARCH h USING INTEGER PRIMARY KEY (rowid>?)"},
                {.never = {"SCAN h", "kv_sales_history_period"}});
}

// The newest-first listings read their index in the calendar's order and stop at their
// limit, instead of sorting every row they could list.
TEST(StatementPlans, NewestFirstListingsWalkTheirIndexWithoutSorting) {
  TestServer s(seeded([](TestDb& db) { takeover_schema(db); }));
  for (const store::Statement& st :
       {q::journal_search("", "", "", "customer_id"),
        q::journal_search("", "", "SMI", "customer_id"), q::stored_search("", "customer_id"),
        q::stored_search("SMI", "customer_id")}) {
    expect_plan(s.db(), st, {"SCAN h USING INDEX kv_sales_history_"}, {.never = {"TEMP B-TREE"}});
  }
}

}  // namespace
}  // namespace kv::test::invoicing
