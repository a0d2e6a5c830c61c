// Purchase orders through /api/order/submit, /api/orders/list, /api/orders/receive,
// /api/inventory/receive and /api/orders.
#include "common/clock.hpp"
#include "purchasing/fixture.hpp"
#include "support/triggers.hpp"

#include <fmt/format.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kv::test::purchasing {
namespace {

constexpr std::string_view kParts =
    "INSERT INTO parts (part_number, description, quantity_on_hand, cost, on_order) VALUES "
    "('BLADE-1', 'MOWER BLADE', 10, 4.5, 0), ('FILTER-2', 'AIR FILTER', 1, 2.0, 0), "
    "('BELT-3', NULL, 0, '', 1)";

// The strings are inserted into the JSON as they stand, so callers pass plain text without quotes
// or backslashes. `{}` prints a double without a trailing zero, so 2 is sent as 2 and 1.5 as 1.5.
// Leaving `ro` out sends an empty customer_ro.
HttpResponse submit(TestServer& s, std::string_view po, std::string_view part, double qty,
                    std::string_view ro = "") {
  return s.post(
      "/api/order/submit",
      fmt::format(R"({{"order_number":"{}","part_number":"{}","qty":{},"customer_ro":"{}"}})", po,
                  part, qty, ro));
}

// Builds the receipt body the same way as `submit`, under the keys po_number, part_number and
// qty_received.
HttpResponse receive(TestServer& s, std::string_view po, std::string_view part, double qty) {
  return s.post(
      "/api/inventory/receive",
      fmt::format(R"({{"po_number":"{}","part_number":"{}","qty_received":{}}})", po, part, qty));
}

// Five lines go onto one order number, in mixed case and with padding. The test expects a single
// header, every line listed in the order it was submitted, and each known part's on-order quantity
// and stamp updated.
TEST(PurchaseOrders, SubmittedLinesShareOneHeaderAndStampTheirParts) {
  TestServer s(with_rows(std::string(kParts)));
  // The padded, lower-case values are trimmed and upper-cased, so " po-7 " becomes PO-7 and " ro-1
  // " becomes RO-1.
  ASSERT_EQ(submit(s, " po-7 ", " blade-1 ", 2, " ro-1 ").body, "{\"success\":true}\n");
  EXPECT_EQ(submit(s, "PO-7", "FILTER-2", 3).status, 200);
  EXPECT_EQ(submit(s, "PO-7", "BLADE-1", 1.5).status, 200);
  // A part number missing from parts is still accepted, as a manual line.
  EXPECT_EQ(submit(s, "PO-7", "no-such", 4).status, 200);
  EXPECT_EQ(submit(s, "PO-7", "belt-3", 1).status, 200);

  TestDb& db = s.db();
  const std::string today = today_mmddyyyy();
  // Five submits leave one header, with vendor VARIOUS, today's date as mm/dd/yyyy and status
  // PENDING.
  auto header = db.rows("SELECT po_number, vendor, date_created, status FROM purchase_orders");
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0],
            (std::vector<std::optional<std::string>>{"PO-7", "VARIOUS", today, "PENDING"}));
  // Each line as submitted; the master's description and cost, or a manual line.
  auto r = s.get("/api/orders/receive?po=%20po-7%20");
  // The query's padded " po-7 " still finds PO-7. The two BLADE-1 lines stay separate, each starts
  // fully backordered, and 2.0 prints as 2. BELT-3 reads as MANUAL ENTRY at cost 0 because its
  // description is NULL and its cost is empty, even though the part exists.
  EXPECT_EQ(r.body,
            "[{\"part_number\":\"BLADE-1\",\"description\":\"MOWER BLADE\",\"qty_ordered\":2,"
            "\"qty_received\":0,\"qty_backordered\":2,\"unit_cost\":4.5,\"customer_ro\":\"RO-1\"},"
            "{\"part_number\":\"FILTER-2\",\"description\":\"AIR FILTER\",\"qty_ordered\":3,"
            "\"qty_received\":0,\"qty_backordered\":3,\"unit_cost\":2,\"customer_ro\":\"\"},"
            "{\"part_number\":\"BLADE-1\",\"description\":\"MOWER BLADE\",\"qty_ordered\":1.5,"
            "\"qty_received\":0,\"qty_backordered\":1.5,\"unit_cost\":4.5,\"customer_ro\":\"\"},"
            "{\"part_number\":\"NO-SUCH\",\"description\":\"MANUAL ENTRY\",\"qty_ordered\":4,"
            "\"qty_received\":0,\"qty_backordered\":4,\"unit_cost\":0,\"customer_ro\":\"\"},"
            "{\"part_number\":\"BELT-3\",\"description\":\"MANUAL ENTRY\",\"qty_ordered\":1,"
            "\"qty_received\":0,\"qty_backordered\":1,\"unit_cost\":0,\"customer_ro\":\"\"}]\n");
  // Each line adds its own quantity to on_order: 0 + 2 + 1.5 = 3.5.
  EXPECT_EQ(num(db, "SELECT on_order FROM parts WHERE part_number = 'BLADE-1'"), 3.5);
  // BELT-3 started with on_order 1, so the manual-looking line still adds to its part row: 1 + 1 =
  // 2.
  EXPECT_EQ(num(db, "SELECT on_order FROM parts WHERE part_number = 'BELT-3'"), 2);
  // A submitted part is stamped with the order number and today's date; the concatenation checks
  // both in one value.
  EXPECT_EQ(text(db,
                 "SELECT order_number || ' ' || order_date FROM parts "
                 "WHERE part_number = 'FILTER-2'"),
            "PO-7 " + today);
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM parts"), "3");  // the manual line adds no part
}

TEST(PurchaseOrders, ReceiptsPartialOverAndForeign) {
  TestServer s(with_rows(std::string(kParts)));
  ASSERT_EQ(submit(s, "PO-1", "BLADE-1", 5).status, 200);
  ASSERT_EQ(submit(s, "PO-2", "FILTER-2", 5).status, 200);
  TestDb& db = s.db();
  // Each order here has one line, so this reads "received/backordered" for it; REAL columns
  // concatenate as text like 3.0.
  auto line = [&](std::string_view po) {
    return text(db, fmt::format("SELECT qty_received || '/' || qty_backordered FROM po_items "
                                "WHERE po_number = '{}'",
                                po));
  };
  auto status = [&](std::string_view po) {
    return text(db, fmt::format("SELECT status FROM purchase_orders WHERE po_number = '{}'", po));
  };
  // Reads "on hand/on order" for one part.
  auto part = [&](std::string_view p) {
    return text(db, fmt::format("SELECT quantity_on_hand || '/' || on_order FROM parts "
                                "WHERE part_number = '{}'",
                                p));
  };

  // Partial, then the rest.
  ASSERT_EQ(receive(s, " po-1 ", "blade-1", 3).body, "{\"success\":true}\n");
  // 3 of the 5 ordered are received, so 5 - 3 = 2 stay backordered.
  EXPECT_EQ(line("PO-1"), "3.0/2.0");
  // The order stays PENDING while any quantity is still backordered.
  EXPECT_EQ(status("PO-1"), "PENDING");
  // Stock goes from 10 to 13, and on_order from 5 to 2.
  EXPECT_EQ(part("BLADE-1"), "13.0/2.0");
  ASSERT_EQ(receive(s, "PO-1", "BLADE-1", 2).status, 200);
  // Receiving the last 2 brings the backorder to 0, and the order closes as RECEIVED.
  EXPECT_EQ(status("PO-1"), "RECEIVED");
  EXPECT_EQ(part("BLADE-1"), "15.0/0.0");

  // Over-receipt: backordered below zero, on-order not below zero.
  ASSERT_EQ(receive(s, "PO-2", "FILTER-2", 7).status, 200);
  // 7 are received against 5 ordered, so the backorder becomes 5 - 7 = -2.
  EXPECT_EQ(line("PO-2"), "7.0/-2.0");
  // A negative backorder still counts as complete.
  EXPECT_EQ(status("PO-2"), "RECEIVED");
  // Stock goes from 1 to 8; on_order would go from 5 to -2 but stops at 0.
  EXPECT_EQ(part("FILTER-2"), "8.0/0.0");

  // A part on no line of the PO: stock booked all the same, and an entry written.
  ASSERT_EQ(receive(s, "PO-1", "BELT-3", 4).status, 200);
  // BELT-3 has no line on PO-1, yet it gains 4 in stock, and its on_order of 1 falls to 0 rather
  // than to -3.
  EXPECT_EQ(part("BELT-3"), "4.0/0.0");
  auto entries = db.rows(
      "SELECT h.invoice_number, h.customer_id, h.final_total, h.status, i.part_number, "
      "i.description, i.quantity, i.sell_price, i.line_total, substr(h.sale_id, 1, 4), "
      "h.sale_date FROM sales_history h JOIN sales_items i ON i.sale_id = h.sale_id "
      "ORDER BY i.item_id");
  // Each of the four receive calls writes one entry with one item, ordered by item_id in call
  // order.
  ASSERT_EQ(entries.size(), 4u);
  // The fourth receipt, BELT-3 on PO-1, is logged as a zero-priced sale: invoice RCV-PO-1, a
  // sale_id starting with RCV-, and today's date.
  EXPECT_EQ(entries[3], (std::vector<std::optional<std::string>>{
                            "RCV-PO-1", "VENDOR RCV", "0.0", "COMPLETED", "BELT-3",
                            "INVENTORY RECEIPT", "4.0", "0.0", "0.0", "RCV-", today_mmddyyyy()}));
  // The third call was the PO-2 receipt, so its entry comes third.
  EXPECT_EQ(entries[2][0], "RCV-PO-2");
}

TEST(PurchaseOrders, DeletionTakesBackOpenQuantitiesAndClearsItsStamps) {
  TestServer s(with_rows(std::string(kParts)));
  ASSERT_EQ(submit(s, "PO-1", "BLADE-1", 5).status, 200);
  ASSERT_EQ(submit(s, "PO-1", "FILTER-2", 2).status, 200);
  // BLADE-1's stamp now names PO-2, and its on_order is 5 + 1 = 6.
  ASSERT_EQ(submit(s, "PO-2", "BLADE-1", 1).status, 200);  // BLADE-1 now stamped PO-2
  // FILTER-2's line on PO-1 is fully received, so it has nothing open left to take back.
  ASSERT_EQ(receive(s, "PO-1", "FILTER-2", 2).status, 200);
  TestDb& db = s.db();

  // The padded, lower-case query " po-1" is trimmed and upper-cased to PO-1.
  auto r = s.request("DELETE", "/api/orders?po=%20po-1");
  ASSERT_EQ(r.body, "{\"success\":true}\n");
  // Deleting PO-1 takes its 5 open units back off BLADE-1 (6 - 5 = 1). The stamp stays PO-2,
  // because only parts stamped with the deleted number are cleared.
  EXPECT_EQ(text(db,
                 "SELECT on_order || ' ' || order_number FROM parts "
                 "WHERE part_number = 'BLADE-1'"),
            "1.0 PO-2");
  // With NULL, the whole concatenation would be NULL; "[]" shows the cleared order_number and
  // order_date are empty strings. FILTER-2's on_order was already 0, so nothing is taken back.
  EXPECT_EQ(text(db,
                 "SELECT on_order || ' [' || order_number || order_date || ']' FROM parts "
                 "WHERE part_number = 'FILTER-2'"),
            "0.0 []");
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM po_items WHERE po_number = 'PO-1'"), "0");
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM purchase_orders WHERE po_number = 'PO-1'"), "0");
  // A deletion is recorded as a MAINT entry in sales_history with one item.
  auto entry = db.rows(
      "SELECT h.invoice_number, h.customer_id, h.final_total, i.part_number, i.description, "
      "i.quantity, substr(h.sale_id, 1, 7) FROM sales_history h "
      "JOIN sales_items i ON i.sale_id = h.sale_id WHERE h.invoice_number = 'MAINT'");
  ASSERT_EQ(entry.size(), 1u);
  // The entry has zero money and zero quantity, and the deleted number sits in the item
  // description; sale_id starts with DEL-PO-.
  EXPECT_EQ(entry[0],
            (std::vector<std::optional<std::string>>{"MAINT", "SYS MAINT", "0.0", "SYS:DEL",
                                                     "DELETED PO: PO-1", "0.0", "DEL-PO-"}));

  // A number that does not exist succeeds the same way.
  EXPECT_EQ(s.request("DELETE", "/api/orders?po=NOPE").status, 200);
  // Deleting a number that does not exist still writes its own MAINT entry, so there are two.
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history WHERE invoice_number = 'MAINT'"), "2");
}

// The list is ordered by po_number as text, greatest first, and cut at 100 of the 121 rows.
TEST(PurchaseOrders, ListShowsTheHundredGreatestNumbersInTextOrder) {
  std::string rows = "INSERT INTO purchase_orders (po_number, date_created, status) VALUES ";
  for (int i = 1; i <= 120; ++i)
    rows += fmt::format("{}('{}', ' 01/02/2026 ', 'PENDING')", i > 1 ? "," : "", i);
  // '9A' is inserted without a date or a status.
  rows += "; INSERT INTO purchase_orders (po_number) VALUES ('9A')";
  TestServer s(with_rows(rows));
  auto list = parse(s.get("/api/orders/list")).as_array();
  ASSERT_EQ(list.size(), 100u);
  // As text, '9A' sorts above '99', since 'A' follows the digits. It comes back with an empty date
  // and status PENDING.
  EXPECT_EQ(boost::json::serialize(list[0]),
            R"({"date_created":"","po_number":"9A","status":"PENDING"})");
  EXPECT_EQ(list[1].at("po_number"), "99");
  // The stored " 01/02/2026 " is listed trimmed.
  EXPECT_EQ(list[1].at("date_created"), "01/02/2026");
  // Going down, '99' to '90' fill positions 1 to 10. '9' is a prefix of '90' and sorts just below
  // it, at 11, and '89' follows at 12.
  EXPECT_EQ(list[11].at("po_number"), "9");
  EXPECT_EQ(list[12].at("po_number"), "89");
}

TEST(PurchaseOrders, BadRequests) {
  TestServer s(with_rows(std::string(kParts)));
  struct Case {
    std::string_view method, target, body;
    int status;
    std::string_view reply;
  };
  // One case sends qty as a string and no part number, so either could be what the server rejects.
  // A whitespace-only po is treated as missing. The receive list without a po replies "[]" with no
  // newline, while an unknown po replies "[]\n".
  const Case cases[] = {
      {"GET", "/api/order/submit", "", 405, "{\"error\": \"Method not allowed\"}\n"},
      {"POST", "/api/order/submit", "", 400, "{\"error\": \"Invalid payload parameters\"}\n"},
      {"POST", "/api/order/submit", "{\"order_number\":\"P\",\"qty\":\"5\"}", 400,
       "{\"error\": \"Invalid payload parameters\"}\n"},
      {"PUT", "/api/inventory/receive", "{}", 405, "{\"error\": \"Method not allowed\"}\n"},
      {"POST", "/api/inventory/receive", "{\"po_number\":\"P\",\"qty_received\":\"5\"}", 400,
       "{\"error\": \"Invalid payload parameters\"}\n"},
      {"POST", "/api/inventory/receive", "not json", 400,
       "{\"error\": \"Invalid payload parameters\"}\n"},
      {"GET", "/api/orders?po=P", "", 405, "{\"error\": \"Method not allowed\"}\n"},
      {"DELETE", "/api/orders?po=%20", "", 400, "{\"error\": \"Missing PO number\"}\n"},
      {"GET", "/api/orders/receive", "", 200, "[]"},
      {"GET", "/api/orders/receive?po=NOPE", "", 200, "[]\n"},
  };
  for (const Case& c : cases) {
    auto r = s.request(c.method, c.target, c.body);
    // The method, target and body name the failing case in the message.
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body;
    EXPECT_EQ(r.body, c.reply) << c.method << " " << c.target << " " << c.body;
  }
  TestDb& db = s.db();
  // None of the rejected requests may leave a line or a receipt entry behind.
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM po_items"), "0");
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history"), "0");
}

TEST(PurchaseOrders, MegabytePartNumberIsStoredWhole) {
  TestServer s(with_rows(""));
  // 1 << 20 = 1,048,576 characters.
  const std::string part(1 << 20, 'X');
  ASSERT_EQ(submit(s, "PO-L", part, 1).status, 200);
  EXPECT_EQ(receive(s, "PO-L", part, 1).status, 200);
  // The whole number is stored, and the line matched it again on receipt: 1 ordered - 1 received =
  // 0.0.
  EXPECT_EQ(text(s.db(), "SELECT length(part_number) || ' ' || qty_backordered FROM po_items"),
            "1048576 0.0");
}

// Each request runs in one transaction: a failure that stops it leaves nothing of it,
// while a failure the request passes over stays passed over and the rest commits.
struct Failure {
  // Used as the instantiated test's name, so it must be a unique identifier.
  const char* name;
  bool after_order;  // PO-1 for 5 of BLADE-1 is submitted before the failure
  // `fail_on` arms the failure on this table, for an event such as INSERT or "UPDATE OF
  // quantity_on_hand", raising `message`.
  const char* table;
  const char* event;
  const char* message;
  std::function<HttpResponse(TestServer&)> request;
  int status;
  const char* body;  // nullptr: not checked
  // A substring the server log must contain after the request.
  const char* log;
  std::vector<std::pair<const char*, const char*>> rows;  // query, its value afterwards
};

// Makes gtest print a case by its name alone.
void PrintTo(const Failure& c, std::ostream* os) {
  *os << c.name;
}

class PurchaseOrderTransactions : public ::testing::TestWithParam<Failure> {};

// Each case gets a fresh server, optionally submits PO-1 first, arms the failure, sends one
// request, and then checks the reply, the log and the rows.
TEST_P(PurchaseOrderTransactions, FailedStatement) {
  const Failure& c = GetParam();
  TestServer s(with_rows(std::string(kParts)));
  if (c.after_order) {
    ASSERT_EQ(submit(s, "PO-1", "BLADE-1", 5).status, 200);
  }
  // The failure is armed after the setup submit, so that submit always succeeds.
  fail_on(s.db(), c.table, c.event, c.message);
  auto r = c.request(s);
  EXPECT_EQ(r.status, c.status);
  if (c.body) {
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_TRUE(s.log_contains(c.log));
  for (const auto& [query, want] : c.rows) EXPECT_EQ(text(s.db(), query), want) << query;
}

// The empty prefix and the name generator give each case its Failure name. Each case's rows check
// either that a stopped request left nothing behind, or that the earlier order's state is
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    , PurchaseOrderTransactions,
    ::testing::Values(
        Failure{"FailedLineLeavesNoHeader",
                false,
                "po_items",
                "INSERT",
                "disk gone",
                [](TestServer& s) { return submit(s, "PO-9", "BLADE-1", 5); },
                500,
                "{\"error\": \"Failed to save PO line\"}\n",
                ">> PO ITEM INSERT ERROR: disk gone",
                {{"SELECT COUNT(*) FROM purchase_orders", "0"},
                 {"SELECT on_order = 0 FROM parts WHERE part_number = 'BLADE-1'", "1"}}},
        Failure{"FailedHeaderDeleteUndoesOnOrderAndStamps",
                true,
                "purchase_orders",
                "DELETE",
                "locked",
                [](TestServer& s) { return s.request("DELETE", "/api/orders?po=PO-1"); },
                500,
                "{\"error\": \"Failed to delete PO\"}\n",
                ">> PO DELETE ERROR: locked",
                {{"SELECT on_order || ' ' || order_number FROM parts "
                  "WHERE part_number = 'BLADE-1'",
                  "5.0 PO-1"},
                 {"SELECT COUNT(*) FROM po_items", "1"},
                 {"SELECT COUNT(*) FROM sales_history", "0"}}},
        // A line received without its stock would disagree with the shelf: the whole
        // receipt goes back, the log line kept.
        Failure{"FailedStockBookingTakesTheReceiptBack",
                true,
                "parts",
                "UPDATE OF quantity_on_hand",
                "stock locked",
                [](TestServer& s) { return receive(s, "PO-1", "BLADE-1", 5); },
                500,
                "{\"error\": \"Failed to update PO receipt\"}\n",
                ">> INVENTORY RECEIPT UPDATE ERROR: stock locked",
                {{"SELECT qty_received FROM po_items", "0.0"},
                 {"SELECT status FROM purchase_orders", "PENDING"},
                 {"SELECT quantity_on_hand || '/' || on_order FROM parts "
                  "WHERE part_number = 'BLADE-1'",
                  "10.0/5.0"},
                 {"SELECT COUNT(*) FROM sales_items", "0"}}},
        Failure{"FailedReceiptEntryTakesTheReceiptBack",
                true,
                "sales_items",
                "INSERT",
                "ledger full",
                [](TestServer& s) { return receive(s, "PO-1", "BLADE-1", 5); },
                500,
                "{\"error\": \"Failed to update PO receipt\"}\n",
                ">> PO RECEIPT UPDATE ERROR: ledger full",
                {{"SELECT qty_received FROM po_items", "0.0"},
                 {"SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'", "10.0"},
                 {"SELECT COUNT(*) FROM sales_history", "0"}}},
        Failure{"FailedLineUpdateChangesNothing",
                true,
                "po_items",
                "UPDATE",
                "busy",
                [](TestServer& s) { return receive(s, "PO-1", "BLADE-1", 5); },
                500,
                "{\"error\": \"Failed to update PO receipt\"}\n",
                ">> PO RECEIPT UPDATE ERROR: busy",
                {{"SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'", "10.0"},
                 {"SELECT COUNT(*) FROM sales_history", "0"}}}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::test::purchasing
