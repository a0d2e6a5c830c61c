// The drawer: the X report, the Z close, stored closes and a day's money by tender.
#include "common/clock.hpp"
#include "invoicing/fixture.hpp"

#include <fmt/format.h>

#include <map>

namespace kv::test::invoicing {
namespace {

TestServerOptions store() {
  TestServerOptions o = seeded([](TestDb& db) {
    takeover_schema(db);
    db.exec(
        "INSERT INTO parts (part_number, description, quantity_on_hand) VALUES ('P1', 'BELT', 50);"
        "INSERT INTO customers (customer_id, name, account_balance) VALUES ('C100', 'JANE', 500)");
  });
  o.operator_id = "KELVANE";
  o.operator_password = "Mower-42";
  return o;
}

std::string sale(double total, std::string_view payment) {
  return fmt::format(
      R"({{"customer_id":"C100","sale_type":"1","total_amount":{},"items":[{{"part_number":"P1",
          "qty":1,"unit_price":{},"line_total":{}}}]{}{}}})",
      total, total, total, payment.empty() ? "" : ",", payment);
}

// Each tender's line of a drawer reply as "sales/payments/refunds/expected/counted/over_short".
std::map<std::string, std::string> lines_of(const boost::json::object& report) {
  std::map<std::string, std::string> out;
  for (const auto& l : report.at("lines").as_array())
    out[jstr(l.at("method"))] = fmt::format(
        "{}/{}/{}/{}/{}/{}", jnum(l.at("sales")), jnum(l.at("payments")), jnum(l.at("refunds")),
        jnum(l.at("expected")), jnum(l.at("counted")), jnum(l.at("over_short")));
  return out;
}

// A day at the counter: sales with change and a split, a charge, a payment, and rows of
// kinds this test does not make (a refund, a void): the drawer counts every one.
void a_day(TestServer& s) {
  ASSERT_EQ(s.post("/api/invoice/psi", sale(62.34, R"("cash_tendered":100)")).status, 200);
  ASSERT_EQ(s.post("/api/invoice/psi", sale(30, R"("tenders":[{"method":"CASH","amount":10},
                        {"method":"CARD","amount":20,"reference":"77"}])"))
                .status,
            200);
  ASSERT_EQ(
      s.post("/api/invoice/psi", sale(15, R"("tenders":[{"method":"CHECK","amount":15}])")).status,
      200);
  ASSERT_EQ(
      s.post("/api/invoice/psi", R"({"customer_id":"C100","sale_type":"2","total_amount":99})")
          .status,
      200);
  ASSERT_EQ(s.post("/api/payments", R"({"customer_id":"C100","amount":40,"method":"CASH"})").status,
            200);
  s.db().exec(
      fmt::format("INSERT INTO kv_money (sale_date, kind, document, method, amount_cents) VALUES "
                  "('{0}', 'REFUND', 'R-1', 'CASH', -500), ('{0}', 'VOID', '5002', 'CARD', -2000)",
                  today_mmddyyyy()));
}

TEST(Drawer, XReportCountsEveryMoneyRowSinceTheLastClose) {
  TestServer s(store());
  a_day(s);
  auto x = object_of(s.get("/api/drawer"));
  EXPECT_EQ(lines_of(x), (std::map<std::string, std::string>{{"CASH", "72.34/40/-5/107.34/0/0"},
                                                             {"CHECK", "15/0/0/15/0/0"},
                                                             {"CARD", "20/0/-20/0/0/0"},
                                                             {"OTHER", "0/0/0/0/0/0"}}));
  EXPECT_EQ(jnum(x.at("opening_float")), 0);
  EXPECT_EQ(jnum(x.at("cash_tendered")), 150);  // 100 + 10 + 40
  EXPECT_EQ(jnum(x.at("change_given")), 37.66);
  EXPECT_EQ(jnum(x.at("on_account")), 99);
  EXPECT_EQ(jnum(x.at("moves")), 8);
  EXPECT_EQ(jnum(x.at("close_id")), 0);
  // The expected amounts are the money rows' own sums, ACCOUNT aside.
  EXPECT_EQ(s.db().scalar("SELECT SUM(amount_cents) FROM kv_money WHERE method <> 'ACCOUNT'"),
            "12234");
}

// A Z close with a short drawer: the counts and over/short are kept and reprint the same;
// the next drawer opens with the float left and holds only what came after.
TEST(Drawer, ZCloseWithAShortDrawer) {
  TestServer s(store());
  a_day(s);
  const std::string body =
      R"({"counted":[{"method":"cash","amount":102.34},{"method":"CHECK","amount":15},
          {"method":"CARD","amount":0}],"next_float":100})";
  auto z = s.post("/api/drawer/close", body);
  ASSERT_EQ(z.status, 200) << z.body;
  const auto closed = object_of(z);
  EXPECT_EQ(lines_of(closed),
            (std::map<std::string, std::string>{{"CASH", "72.34/40/-5/107.34/102.34/-5"},
                                                {"CHECK", "15/0/0/15/15/0"},
                                                {"CARD", "20/0/-20/0/0/0"},
                                                {"OTHER", "0/0/0/0/0/0"}}));
  EXPECT_EQ(jnum(closed.at("close_id")), 1);
  EXPECT_EQ(jnum(closed.at("next_float")), 100);
  EXPECT_EQ(jstr(closed.at("sale_date")), today_mmddyyyy());
  EXPECT_EQ(jnum(closed.at("last_money_id")),
            std::stod(s.db().scalar("SELECT MAX(id) FROM kv_money").value()));
  EXPECT_EQ(s.get("/api/drawer/closes?id=1").body, z.body);
  EXPECT_EQ(s.get("/api/drawer/closes").body, z.body);

  // The next drawer: the float, then only the new sale.
  ASSERT_EQ(s.post("/api/invoice/psi", sale(5, "")).status, 200);
  auto x = object_of(s.get("/api/drawer"));
  EXPECT_EQ(jnum(x.at("opening_float")), 100);
  EXPECT_EQ(jstr(x.at("opened_at")), jstr(closed.at("closed_at")));
  EXPECT_EQ(lines_of(x)["CASH"], "5/0/0/105/0/0");
  EXPECT_EQ(lines_of(x)["CHECK"], "0/0/0/0/0/0");

  // A second close opens its drawer with the first one's float.
  auto z2 =
      object_of(s.post("/api/drawer/close", R"({"counted":[{"method":"CASH","amount":110}]})"));
  EXPECT_EQ(lines_of(z2)["CASH"], "5/0/0/105/110/5");
  EXPECT_EQ(jnum(z2.at("next_float")), 0);
  EXPECT_EQ(s.get("/api/drawer/closes?id=3").status, 404);
  EXPECT_EQ(s.get("/api/drawer/closes?id=x").status, 400);
}

TEST(Drawer, CloseRefusalsStoreNothing) {
  TestServer s(store());
  a_day(s);
  for (const char* body : {
           R"({"counted":[{"method":"ACCOUNT","amount":99}]})",
           R"({"counted":[{"method":"GOLD","amount":1}]})",
           R"({"counted":[{"method":"CASH","amount":-1}]})",
           R"({"counted":[],"next_float":-20})",
           R"({"counted":{"CASH":5}})",
       }) {
    auto r = s.post("/api/drawer/close", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "{\"error\": \"Invalid payload parameters\"}\n") << body;
  }
  EXPECT_EQ(row_count(s, "kv_drawer_closes"), "0");
  EXPECT_EQ(row_count(s, "kv_drawer_counts"), "0");
  EXPECT_EQ(s.get("/api/drawer/closes").status, 404);
}

// Under operator sessions the close needs the operator, and records who closed.
TEST(Drawer, CloseNeedsTheOperatorWhenSessionsAreRequired) {
  TestServerOptions o = store();
  o.operator_sessions_required = true;
  TestServer s(o);
  auto refused = s.post("/api/drawer/close", "{}");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(row_count(s, "kv_drawer_closes"), "0");
  auto login = s.post("/api/login", R"({"operator_id":"KELVANE","password":"Mower-42"})");
  const std::string token(parse(login).at("token").as_string());
  auto z = s.post("/api/drawer/close", "{}", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(z.status, 200) << z.body;
  EXPECT_EQ(jstr(object_of(z).at("clerk_id")), "KELVANE");
  EXPECT_EQ(s.get("/api/drawer").status, 200);
}

// A day's money by tender, whatever drawer it fell in; the daily cash report is its own.
TEST(Drawer, TenderBreakdownOfADay) {
  TestServer s(store());
  a_day(s);
  const std::string today = today_mmddyyyy();
  ASSERT_EQ(s.post("/api/drawer/close", "{}").status, 200);
  auto day = object_of(s.get("/api/reports/tenders?date=" + today));
  EXPECT_EQ(lines_of(day)["CASH"], "72.34/40/-5/0/0/0");
  EXPECT_EQ(lines_of(day)["CARD"], "20/0/-20/0/0/0");
  EXPECT_EQ(jnum(day.at("on_account")), 99);
  EXPECT_EQ(jstr(day.at("sale_date")), today);
  auto other = object_of(s.get("/api/reports/tenders?date=01/01/2001"));
  EXPECT_EQ(lines_of(other)["CASH"], "0/0/0/0/0/0");
  EXPECT_EQ(jnum(other.at("moves")), 0);
}

}  // namespace
}  // namespace kv::test::invoicing
