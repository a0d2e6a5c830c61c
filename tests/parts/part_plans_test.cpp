// The part service's keyed statements search the kv_ indexes the server builds at start-up.
#include "ledger/posted.hpp"
#include "parts/sql.hpp"
#include "support/explain.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <regex>
#include <string>

namespace kv::test {
namespace {

TEST(PartPlans, KeyedStatementsSearchAnIndex) {
  TestServer srv;
  const boost::json::value description("BELT");
  ledger::PostedColumns change;
  change.add("description", description);
  const store::Statement statements[] = {
      parts::sql::find_part("P1"),
      parts::sql::part_exists("P1"),
      parts::sql::part_stock("P1"),
      parts::sql::delete_part("P1"),
      {change.update_sql("parts", parts::sql::part_match()), {}},
  };
  for (const store::Statement& st : statements) {
    const std::string p = expect_plan(srv.db(), st, {}, {.never = {"SCAN"}});
    EXPECT_TRUE(std::regex_search(p, std::regex("SEARCH parts USING (COVERING )?INDEX kv_parts_")))
        << st.sql << "\n"
        << p;
  }
  expect_plan(srv.db(), parts::sql::open_po_line("P1"),
              {"SEARCH i USING INDEX kv_po_items_part_number"}, {.never = {"SCAN"}});
  EXPECT_TRUE(srv.log_contains("Index kv_po_items_part_number built on po_items"));

  // The history's substring test walks the narrow index, not the ledger lines.
  expect_plan(srv.db(), parts::sql::part_history("P1", "customer_id"),
              {"SEARCH i USING INDEX kv_sales_items_part_number"});
}

TEST(PartPlans, DescriptionSearchReadsItsIndexInOrder) {
  // The index needs bin_location, which a store database has (here, before start-up).
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    db.exec("CREATE TABLE parts (part_number TEXT PRIMARY KEY, bin_location TEXT)");
  };
  TestServer srv(options);
  expect_plan(srv.db(), parts::sql::desc_search("BELT"), {"INDEX kv_parts_description_search"},
              {.never = {"TEMP B-TREE"}});  // no sort of the matches
}

}  // namespace
}  // namespace kv::test
