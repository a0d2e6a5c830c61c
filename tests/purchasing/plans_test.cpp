// Purchasing's keyed statements search the kv_ indexes the server builds at start-up.
#include "pickup_delivery/sql.hpp"
#include "purchasing/fixture.hpp"
#include "purchasing/sql.hpp"
#include "support/explain.hpp"

#include <string>

namespace kv::test::purchasing {
namespace {

namespace sql = kv::purchasing::sql;

TEST(PurchasingPlans, KeyedStatementsSearchAnIndex) {
  TestServer s(with_rows(""));
  const sql::OpenLine line{"P1", 2};
  struct Case {
    store::Statement st;
    std::string_view search;
  };
  const Case cases[] = {
      {sql::part_for_line("P1"), "SEARCH parts USING INDEX kv_parts_part_number"},
      {sql::stamp_part(1, "PO", "01/01/2026", "P1"), "SEARCH parts USING INDEX kv_parts_"},
      {sql::book_stock(1, "P1"), "SEARCH parts USING INDEX kv_parts_"},
      {sql::release_on_order(line), "SEARCH parts USING INDEX kv_parts_"},
      {sql::count_part(1, "A", "01/01/2026", "P1"), "SEARCH parts USING INDEX kv_parts_"},
      {sql::clear_stamp("PO"), "SEARCH parts USING INDEX kv_parts_order_number"},
      {sql::order_lines("PO"), "SEARCH po_items USING INDEX kv_po_items_po_number"},
      {sql::receive_line(1, "PO", "P1"), "SEARCH po_items USING INDEX kv_po_items_po_number"},
      {sql::close_if_complete("PO"), "SEARCH po_items USING INDEX kv_po_items_po_number"},
      {sql::open_lines("PO"), "SEARCH po_items USING INDEX kv_po_items_po_number"},
      {sql::delete_lines("PO"), "SEARCH po_items USING INDEX kv_po_items_po_number"},
      {pickup_delivery::sql::due_pickups("01/01/2026"),
       "SEARCH pd_tickets USING INDEX kv_pd_tickets_pickup_date"},
  };
  for (const Case& c : cases) {
    const std::string p = plan(s.db(), c.st);
    EXPECT_NE(p.find(c.search), std::string::npos) << c.st.sql << "\n" << p;
    EXPECT_EQ(p.find("SCAN"), std::string::npos) << c.st.sql << "\n" << p;
  }
}

TEST(PurchasingPlans, SuggestedOrderSeeksTheOpenLinesOfEachPart) {
  TestServer s(with_rows(""));
  const std::string p = plan(s.db(), sql::suggested_order(""));
  // Both per-part subqueries seek the exact part number in the covering partial index.
  std::size_t seeks = 0;
  for (std::size_t at = p.find("SEARCH i USING COVERING INDEX kv_po_items_open (part_number=?)");
       at != std::string::npos;
       at = p.find("SEARCH i USING COVERING INDEX kv_po_items_open (part_number=?)", at + 1))
    ++seeks;
  EXPECT_EQ(seeks, 2u) << p;
  EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;  // newest line without a sort
}

}  // namespace
}  // namespace kv::test::purchasing
