// The menu page's home screen through /api/home: today's drawer by tender, the day's
// sales, returns and voids, what waits, and the last backup.
#include "common/clock.hpp"
#include "support/ledger.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

// The one part and the one customer that sale() and the other writes below refer to.
void seed_masters(TestDb& db) {
  takeover_schema(db);
  db.exec(
      "INSERT INTO parts (part_number, description, quantity_on_hand) VALUES "
      "('BLADE-1', 'MOWER BLADE', 10);"
      "INSERT INTO customers (customer_id, name) VALUES ('C100', 'JANE SMITH');");
}

// Posts a sale of qty blades at 20 each, with subtotal, total and line total all 20 × qty: qty 2
// gives 40. The doubled braces are fmt escapes for literal JSON braces. Returns the new
// invoice_id.
std::string sale(TestServer& s, std::string_view sale_type, int qty) {
  const HttpResponse r =
      s.post("/api/invoice/psi",
             fmt::format(R"({{"customer_id":"C100","sale_type":"{}","subtotal":{},"total_amount":{},
        "items":[{{"part_number":"BLADE-1","qty":{},"unit_price":20,"line_total":{}}}]}})",
                         sale_type, 20 * qty, 20 * qty, qty, 20 * qty));
  EXPECT_EQ(r.status, 200) << r.body;
  return jstr(object_of(r).at("invoice_id"));
}

TEST(HomeScreen, TodaysFiguresFromTheLedgerAndTheDrawer) {
  TestServer s(seeded(seed_masters));
  // Today's date as mm/dd/yyyy: it dates one of the pickups and is the date the reply must report.
  const std::string today = today_mmddyyyy();
  // A cash sale of 40 with one blade back in cash, a charge sale voided, a card sale, an
  // older day's sale that is not today's.
  const std::string cash = sale(s, "1", 2);
  // The item_id of the first line of the cash invoice, which the return must name.
  const auto item =
      jnum(parse(s.get("/api/returns/lines?invoice=" + cash)).as_array()[0].at("item_id"));
  ASSERT_EQ(s.post("/api/returns", fmt::format(R"({{"invoice_number":"{}","refund_method":"CASH",
                     "lines":[{{"item_id":{},"qty":1}}]}})",
                                               cash, item))
                .status,
            200);
  const std::string charge = sale(s, "2", 3);
  ASSERT_EQ(
      s.post("/api/invoice/void", R"({"invoice_number":")" + charge + R"(","reason":"X"})").status,
      200);
  ASSERT_EQ(s.post("/api/invoice/psi", R"({"customer_id":"C100","sale_type":"1","subtotal":20,
                     "total_amount":20,"tenders":[{"method":"CARD","amount":20}],
                     "items":[{"part_number":"BLADE-1","qty":1,"unit_price":20,"line_total":20}]})")
                .status,
            200);
  // A completed sale written straight into the table and dated 2020, so the figures must leave it
  // out.
  s.db().exec(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "status, sale_type) VALUES ('SAL-1', '4000', '01/02/2020', '', 99, 'COMPLETED', '1')");
  // An open web order from the public checkout, counted as open_web_orders.
  ASSERT_EQ(
      s.post("/api/web/checkout",
             R"({"items":[{"part_number":"BLADE-1","description":"B","qty":1,"unit_price":20}]})")
          .status,
      200);
  // One pickup dated today and one dated 01/01/2020; only one of them counts in pickups_due.
  for (const std::string& date : {today, std::string("01/01/2020")})
    ASSERT_EQ(
        s.post("/api/pd/submit", R"({"customer_name":"ANN","pickup_date":")" + date + "\"}").status,
        200);

  const HttpResponse r = s.get("/api/home");
  ASSERT_EQ(r.status, 200) << r.body;
  // sales 2 is the cash sale of 40 and the card sale of 20, so sales_total is 60; the voided
  // charge sale counts only in voids. Cash in the drawer is 40 minus the 20 refund, giving 20, and
  // card is 20; tenders are listed by method name. With no backup run, finished is empty and ok is
  // null.
  EXPECT_EQ(r.body, fmt::format("{{\"backup\":{{\"finished\":\"\",\"ok\":null,\"running\":false}},"
                                "\"date\":\"{}\",\"open_web_orders\":1,\"pickups_due\":1,"
                                "\"returns\":1,\"sales\":2,\"sales_total\":60,"
                                "\"tenders\":[{{\"amount\":20,\"method\":\"CARD\"}},"
                                "{{\"amount\":20,\"method\":\"CASH\"}}],\"voids\":1}}\n",
                                today));
}

}  // namespace
}  // namespace kv::test
