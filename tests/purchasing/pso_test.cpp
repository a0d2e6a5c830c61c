// The suggested order through /api/reports/pso.
#include "purchasing/fixture.hpp"

#include <map>
#include <string>

namespace kv::test::purchasing {
namespace {

// part -> suggested quantity, for the parts the report lists.
std::map<std::string, double> suggested(TestServer& s, std::string_view query) {
  std::map<std::string, double> out;
  // The query is appended as given, so callers percent-encode it themselves.
  const boost::json::value rows = parse(s.get("/api/reports/pso" + std::string(query)));
  for (const auto& row : rows.as_array())
    out[std::string(row.at("part_number").as_string())] = jnum(row.at("suggested_qty"));
  return out;
}

// Every part costs 1. The trailing comments give each part's expected suggestion, or why it is not
// listed. HUSBAND has a NULL source and empty stock and sales, and is matched through its part
// number.
constexpr std::string_view kParts =
    "INSERT INTO parts (part_number, source, quantity_on_hand, ytd_sales, stock_type, cost) "
    "VALUES "
    "('NOSALE', 'STE', 0, 0, 'ST', 1),"      // 1
    "('NOSALE-1', 'STE', 1, 0, 'ST', 1),"    // not listed
    "('SOLD3', 'STE', 0, 3, '', 1),"         // int(1.74) = 1, raised to 2
    "('SOLD10', 'STE', NULL, 10, NULL, 1),"  // 3
    "('SOLD40', 'HUS', 0, 40, 'st ', 1),"    // 10
    "('SOLD40-2', 'HUS', 2, 40, 'ST', 1),"   // only with inc_zero: 8
    "('NEG', 'HUS', -2, 0, 'ST', 1),"        // 3
    "('WG1', 'STE', 0, 40, 'WG', 1),"        // never
    "('HUSBAND', NULL, '', '', 'ST', 1)";    // part number begins HUS: 1

TEST(SuggestedOrder, IdealStockRuleAndSelection) {
  TestServer s(with_rows(std::string(kParts)));
  // With no filters, parts with stock on hand (NOSALE-1, SOLD40-2) and the WG stock type are left
  // out.
  const std::map<std::string, double> all = {{"NOSALE", 1},  {"SOLD3", 2}, {"SOLD10", 3},
                                             {"SOLD40", 10}, {"NEG", 3},   {"HUSBAND", 1}};
  EXPECT_EQ(suggested(s, ""), all);
  // A padded "all" source and inc_zero=n give the same list as no filters.
  EXPECT_EQ(suggested(s, "?source=%20all%20&inc_zero=n"), all);
  auto with_stock = all;
  with_stock["SOLD40-2"] = 8;
  // A padded "y" also lists stocked parts: SOLD40-2 gets SOLD40's 10 less its 2 on hand, which is
  // 8.
  EXPECT_EQ(suggested(s, "?inc_zero=%20y"), with_stock);
  // A prefix of the source code or of the part number, in any case.
  EXPECT_EQ(suggested(s, "?source=hus"),
            (std::map<std::string, double>{{"SOLD40", 10}, {"NEG", 3}, {"HUSBAND", 1}}));
  // The filter is a prefix match, so SOLD1 matches SOLD10 but not SOLD3 or SOLD40.
  EXPECT_EQ(suggested(s, "?source=SOLD1"), (std::map<std::string, double>{{"SOLD10", 3}}));
  EXPECT_EQ(s.get("/api/reports/pso?source=NONE").body, "[]\n");
}

// The on-order details are shown beside the suggestion, and the suggestion itself is not reduced
// by them.
TEST(SuggestedOrder, OpenLineOrStampShowsBesideTheFullSuggestion) {
  TestServer s(
      with_rows("INSERT INTO parts (part_number, source, quantity_on_hand, ytd_sales, cost, "
                "order_number, on_order) VALUES ('P1', 'V', 0, 40, 2.5, 'OLD', 9), "
                "('P2', 'V', 0, 0, NULL, 'STAMP', 4), ('P3', NULL, 0, 0, 1, NULL, NULL);"
                "INSERT INTO po_items (po_number, part_number, qty_ordered, qty_received, "
                "qty_backordered) VALUES ('PO-A', 'P1', 5, 0, 5), ('PO-B', 'P1', 2, 0, 2), "
                "('PO-C', 'P1', 3, 3, 0), ('PO-D', 'p2', 1, 0, 1)"));
  // P1's on_order_qty is the sum of its open backorders, 5 + 2 = 7; fully received PO-C adds
  // nothing, and PO-B replaces the OLD stamp. The 'p2' line does not match P2, so P2 shows its own
  // stamp and on_order, with a NULL cost shown as 0. P3's NULL source shows as UNKNOWN.
  EXPECT_EQ(s.get("/api/reports/pso").body,
            "[{\"vendor\":\"V\",\"part_number\":\"P1\",\"description\":\"\",\"qty_on_hand\":0,"
            "\"suggested_qty\":10,\"unit_cost\":2.5,\"order_number\":\"PO-B\",\"on_order_qty\":7},"
            "{\"vendor\":\"V\",\"part_number\":\"P2\",\"description\":\"\",\"qty_on_hand\":0,"
            "\"suggested_qty\":1,\"unit_cost\":0,\"order_number\":\"STAMP\",\"on_order_qty\":4},"
            "{\"vendor\":\"UNKNOWN\",\"part_number\":\"P3\",\"description\":\"\",\"qty_on_hand\":0,"
            "\"suggested_qty\":1,\"unit_cost\":1,\"order_number\":\"\",\"on_order_qty\":0}]\n");
}

}  // namespace
}  // namespace kv::test::purchasing
