// The part service's keyed statements search the kv_ indexes the server builds at start-up.
#include "parts/sql.hpp"
#include "store/posted.hpp"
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
  store::PostedColumns change;
  change.add("description", description);
  const store::Statement statements[] = {
      parts::sql::find_part("P1"),
      parts::sql::part_exists("P1"),
      parts::sql::part_stock("P1"),
      parts::sql::delete_part("P1"),
      {change.update_sql("parts", parts::sql::part_match()), {}},
  };
  for (const store::Statement& st : statements) {
    const std::string p = plan(srv.db(), st);
    EXPECT_TRUE(std::regex_search(p, std::regex("SEARCH parts USING (COVERING )?INDEX kv_parts_")))
        << st.sql << "\n"
        << p;
    EXPECT_EQ(p.find("SCAN"), std::string::npos) << st.sql << "\n" << p;
  }
  const std::string po = plan(srv.db(), parts::sql::open_po_line("P1"));
  EXPECT_NE(po.find("SEARCH i USING INDEX kv_po_items_part_number"), std::string::npos) << po;
  EXPECT_EQ(po.find("SCAN"), std::string::npos) << po;
  EXPECT_TRUE(srv.log_contains("Index kv_po_items_part_number built on po_items"));

  // The history's substring test walks the narrow index, not the ledger lines.
  const std::string history = plan(srv.db(), parts::sql::part_history("P1", "customer_id"));
  EXPECT_NE(history.find("SEARCH i USING INDEX kv_sales_items_part_number"), std::string::npos)
      << history;
}

TEST(PartPlans, DescriptionSearchReadsItsIndexInOrder) {
  // The index needs bin_location, which a store database has (here, before start-up).
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    db.exec("CREATE TABLE parts (part_number TEXT PRIMARY KEY, bin_location TEXT)");
  };
  TestServer srv(options);
  const std::string p = plan(srv.db(), parts::sql::desc_search("BELT"));
  EXPECT_NE(p.find("INDEX kv_parts_description_search"), std::string::npos) << p;
  EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;  // no sort of the matches
}

}  // namespace
}  // namespace kv::test
