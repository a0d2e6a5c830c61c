// Purchasing's keyed statements search the kv_ indexes the server builds at start-up.
#include "purchasing/fixture.hpp"
#include "purchasing/sql.hpp"
#include "support/explain.hpp"

#include <string>

namespace kv::test::purchasing {
namespace {

namespace sql = kv::purchasing::sql;

// Every keyed statement's plan must seek through the named kv_ index and must never contain a
// SCAN.
TEST(PurchasingPlans, KeyedStatementsSearchAnIndex) {
  TestServer s(with_rows(""));
  // The open line passed to `release_on_order`, so its plan can be built.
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
  };
  for (const Case& c : cases) {
    // The plan must contain the expected search text, and any step that mentions SCAN fails the
    // case.
    expect_plan(s.db(), c.st, {std::string(c.search)}, {.never = {"SCAN"}});
  }
}

// Each listing, with empty and with non-empty filters, must read parts by walking its index in
// order. The ban on TEMP B-TREE rules out a separate sort.
TEST(PurchasingPlans, CountListingsWalkAnIndexInTheirOrder) {
  TestServer s(with_rows(""));
  struct Case {
    store::Statement st;
    std::string_view index;
  };
  // The pad listing uses kv_parts_count_order. The bin listing and the uncounted listing, whose
  // first argument is a date, both use kv_parts_count_bin_order.
  const Case cases[] = {
      {sql::pad_listing(""), "kv_parts_count_order"},
      {sql::pad_listing("V"), "kv_parts_count_order"},
      {sql::bin_listing("", ""), "kv_parts_count_bin_order"},
      {sql::bin_listing("A", "V"), "kv_parts_count_bin_order"},
      {sql::uncounted_listing("2026-01-01", "", ""), "kv_parts_count_bin_order"},
      {sql::uncounted_listing("2026-01-01", "A", "V"), "kv_parts_count_bin_order"},
  };
  for (const Case& c : cases) {
    expect_plan(s.db(), c.st, {"SCAN parts USING INDEX " + std::string(c.index)},
                {.never = {"TEMP B-TREE"}});
  }
}

TEST(PurchasingPlans, SuggestedOrderSumsTheOpenLinesInOnePass) {
  TestServer s(with_rows(""));
  // The open lines are read once from the covering partial index, grouped by part in its
  // order (no sort), and each part finds its group by a seek.
  expect_plan(s.db(), sql::suggested_order(""),
              {"SCAN i USING COVERING INDEX kv_po_items_open",
               "SEARCH o USING AUTOMATIC COVERING INDEX (part_number=?)"},
              {.never = {"TEMP B-TREE"}});
}

}  // namespace
}  // namespace kv::test::purchasing
