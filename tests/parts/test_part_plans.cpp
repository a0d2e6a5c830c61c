// The part service's keyed statements search the kv_ indexes the server builds at start-up.
#include "parts/part_sql.hpp"
#include "store/posted.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <regex>
#include <string>

namespace kv::test {
namespace {

// The plan's detail lines, joined.
std::string plan(TestDb& db, std::string_view sql) {
  std::string out;
  for (auto& row : db.rows("EXPLAIN QUERY PLAN " + std::string(sql))) {
    out += row.at(3).value_or("") + "\n";
  }
  return out;
}

TEST(PartPlans, KeyedStatementsSearchAnIndex) {
  TestServer srv;
  const boost::json::value description("BELT");
  store::PostedColumns change;
  change.add("description", description);
  const std::string statements[] = {
      std::string(parts::sql::kFindPart),
      std::string(parts::sql::kPartExists),
      std::string(parts::sql::kPartStock),
      std::string(parts::sql::kDeletePart),
      change.update_sql("parts", parts::sql::kPartMatch),
  };
  for (const std::string& sql : statements) {
    const std::string p = plan(srv.db(), sql);
    EXPECT_TRUE(std::regex_search(p, std::regex("SEARCH parts USING (COVERING )?INDEX kv_parts_")))
        << sql << "\n"
        << p;
    EXPECT_EQ(p.find("SCAN"), std::string::npos) << sql << "\n" << p;
  }
  const std::string po = plan(srv.db(), parts::sql::kOpenPoLine);
  EXPECT_NE(po.find("SEARCH i USING INDEX kv_po_items_part_number"), std::string::npos) << po;
  EXPECT_EQ(po.find("SCAN"), std::string::npos) << po;
  EXPECT_TRUE(srv.log_contains("Index kv_po_items_part_number built on po_items"));

  // The history's substring test walks the narrow index, not the ledger lines.
  const std::string history = plan(srv.db(), parts::sql::part_history_sql("customer_id"));
  EXPECT_NE(history.find("SEARCH i USING INDEX kv_sales_items_part_number"), std::string::npos)
      << history;
}

TEST(PartPlans, DescriptionSearchReadsItsCoveringIndexInOrder) {
  // The index needs bin_location, which a store database has (here, before start-up).
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    db.exec("CREATE TABLE parts (part_number TEXT PRIMARY KEY, bin_location TEXT)");
  };
  TestServer srv(options);
  const std::string p = plan(srv.db(), parts::sql::kPartDescSearch);
  EXPECT_NE(p.find("SCAN parts USING COVERING INDEX kv_parts_description"), std::string::npos) << p;
  EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;  // no sort of the matches
}

}  // namespace
}  // namespace kv::test
