// Account statements through /api/customer/statement and /api/customer/statements: the
// charge sales from the ledger, payments and account refunds from the drawer, the opening
// balance derived back from today's balance, and the ageing of what is owed.
#include "common/clock.hpp"
#include "support/ledger.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

void seed_ledger(TestDb& db) {
  takeover_schema(db);
  db.exec(
      "INSERT INTO customers (customer_id, name, account_balance) VALUES "
      "('C100', 'JANE SMITH', 450), ('C200', 'NO BALANCE', 0), ('C300', 'IN CREDIT', -10);"
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "status, sale_type) VALUES "
      "('SAL-1', '5001', '11/15/2025', 'C100', 200, 'COMPLETED', '2'),"
      "('SAL-2', '5002', '02/10/2026', ' c100', 100, 'COMPLETED', '2'),"
      "('SAL-3', '5003', '03/05/2026', 'C100', 150, 'COMPLETED', '2'),"
      "('SAL-4', '5004', '03/10/2026', 'C100', 80, 'VOID', '2'),"
      "('SAL-5', '5005', '04/02/2026', 'C100', 50, 'COMPLETED', '2'),"
      "('SAL-6', '5006', '03/12/2026', 'C100', -30, 'COMPLETED', '2'),"
      "('SAL-7', '5007', '03/06/2026', 'C100', 75, 'COMPLETED', '1'),"
      "('SAL-8', '5008', '03/07/2026', 'C200', 60, 'COMPLETED', '2'),"
      "('STR-9', 'S-00009', '03/08/2026', 'C100', 70, 'STORED', '2');");
}

// The drawer's side, once the server has made its tables: the return 5006 refunded to the
// account, a cash refund that leaves the account alone, two payments.
void seed_drawer(TestDb& db) {
  db.exec(
      "INSERT INTO kv_return_lines (return_number, original_number, original_item_id, quantity, "
      "refund_method) VALUES ('5006', '5003', 1, 1, 'ACCOUNT');"
      "INSERT INTO kv_money (sale_date, kind, document, method, amount_cents, customer_id) VALUES "
      "('03/12/2026', 'REFUND', '5006', 'ACCOUNT', -3000, 'C100'),"
      "('03/15/2026', 'REFUND', '5010', 'CASH', -4000, 'C100'),"
      "('03/20/2026', 'PAYMENT', 'P-1', 'CHECK', 10000, 'C100'),"
      "('04/03/2026', 'PAYMENT', 'P-2', 'CASH', 2000, 'C100');");
}

TEST(CustomerStatement, FiguresOfThePeriodFromTodaysBalance) {
  TestServer s(seeded(seed_ledger));
  seed_drawer(s.db());
  const HttpResponse r =
      s.get("/api/customer/statement?customer_id=c100&from=03/01/2026&to=03/31/2026");
  ASSERT_EQ(r.status, 200) << r.body;
  // Moves from March on: +150 -30 -100 +50 -20 = 50, so the month opens at 450 - 50; after
  // March: +50 -20, so it closes at 420. Owed 420: 150 of March, 100 of February, the rest
  // of November's charge.
  EXPECT_EQ(r.body,
            "{\"ageing\":{\"current\":150,\"days_30\":100,\"days_60\":0,\"days_90\":170},"
            "\"closing_balance\":420,\"customer_id\":\"C100\",\"from\":\"03/01/2026\","
            "\"lines\":["
            "{\"amount\":150,\"balance\":550,\"date\":\"03/05/2026\",\"document\":\"5003\","
            "\"kind\":\"CHARGE\"},"
            "{\"amount\":-30,\"balance\":520,\"date\":\"03/12/2026\",\"document\":\"5006\","
            "\"kind\":\"RETURN\"},"
            "{\"amount\":-100,\"balance\":420,\"date\":\"03/20/2026\",\"document\":\"P-1\","
            "\"kind\":\"PAYMENT\"}],"
            "\"name\":\"JANE SMITH\",\"opening_balance\":400,\"to\":\"03/31/2026\"}\n");

  struct Case {
    std::string query;
    int status;
  } refused[] = {{"customer_id=C100&from=2026-03-01", 400},
                 {"customer_id=C100&from=04/01/2026&to=03/01/2026", 400},
                 {"from=03/01/2026", 400},
                 {"customer_id=NOBODY", 404}};
  for (const Case& c : refused)
    EXPECT_EQ(s.get("/api/customer/statement?" + c.query).status, c.status) << c.query;
}

TEST(CustomerStatement, PrintRunHoldsEveryAccountWithABalance) {
  TestServer s(seeded(seed_ledger));
  seed_drawer(s.db());
  const auto all =
      parse(s.get("/api/customer/statements?from=03/01/2026&to=03/31/2026")).as_array();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(jstr(all[0].at("customer_id")), "C100");
  EXPECT_EQ(jnum(all[0].at("closing_balance")), 420);
  EXPECT_EQ(jstr(all[1].at("customer_id")), "C300");
  EXPECT_EQ(jnum(all[1].at("ageing").at("current")), -10);
}

// Through the counter's own routes: a charge sale, a return to the account and a voided
// charge; today's statement ends on the balance the account shows, and its lines add up.
TEST(CustomerStatement, TodaysStatementAgreesWithTheLedger) {
  TestServer s(seeded([](TestDb& db) {
    takeover_schema(db);
    db.exec(
        "INSERT INTO parts (part_number, description, quantity_on_hand) VALUES ('B', 'BLADE', 9);"
        "INSERT INTO customers (customer_id, name, account_balance) VALUES ('C1', 'ANN', 25);");
  }));
  auto charge = [&s](int qty) {
    const HttpResponse r = s.post(
        "/api/invoice/psi",
        fmt::format(R"({{"customer_id":"C1","sale_type":"2","subtotal":{0},"total_amount":{0},
          "items":[{{"part_number":"B","qty":{1},"unit_price":10,"line_total":{0}}}]}})",
                    10 * qty, qty));
    EXPECT_EQ(r.status, 200) << r.body;
    return jstr(object_of(r).at("invoice_id"));
  };
  const std::string kept = charge(3);
  const std::string voided = charge(2);
  ASSERT_EQ(
      s.post("/api/invoice/void", R"({"invoice_number":")" + voided + R"(","reason":"X"})").status,
      200);
  const double item =
      jnum(parse(s.get("/api/returns/lines?invoice=" + kept)).as_array()[0].at("item_id"));
  ASSERT_EQ(s.post("/api/returns", fmt::format(R"({{"invoice_number":"{}","refund_method":"ACCOUNT",
                     "lines":[{{"item_id":{},"qty":1}}]}})",
                                               kept, item))
                .status,
            200);

  // A cash sale split with the account charges only its account part; a charge sale paid
  // whole by card charges nothing.
  for (const char* tenders : {R"("sale_type":"1","tenders":[{"method":"ACCOUNT","amount":15},
                                {"method":"CASH","amount":5}])",
                              R"("sale_type":"2","tenders":[{"method":"CARD","amount":20}])"}) {
    const HttpResponse r = s.post(
        "/api/invoice/psi", fmt::format(R"({{"customer_id":"C1",{},"subtotal":20,"total_amount":20,
          "items":[{{"part_number":"B","qty":2,"unit_price":10,"line_total":20}}]}})",
                                        tenders));
    ASSERT_EQ(r.status, 200) << r.body;
  }

  const auto st =
      object_of(s.get("/api/customer/statement?customer_id=C1&from=" + today_mmddyyyy()));
  EXPECT_EQ(jnum(st.at("opening_balance")), 25);
  EXPECT_EQ(jnum(st.at("closing_balance")), 25 + 30 - 10 + 15);
  EXPECT_EQ(s.db().scalar("SELECT account_balance FROM customers"), "60.0");
  const auto& lines = st.at("lines").as_array();
  ASSERT_EQ(lines.size(), 3u);
  // A day's charges come before its credits.
  EXPECT_EQ(jstr(lines[0].at("document")), kept);
  EXPECT_EQ(jstr(lines[1].at("kind")), "CHARGE");
  EXPECT_EQ(jnum(lines[1].at("amount")), 15);
  EXPECT_EQ(jnum(lines[1].at("balance")), 70);
  EXPECT_EQ(jstr(lines[2].at("kind")), "RETURN");
  EXPECT_EQ(jnum(lines[2].at("balance")), 60);
}

}  // namespace
}  // namespace kv::test
