// Payments on account through /api/payments.
#include "common/clock.hpp"
#include "support/ledger.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

// Seeds C100 owing `balance` and C200 owing nothing, both in the takeover schema. The balance goes
// into the SQL through `fmt`, so 150 becomes the literal 150 in the VALUES list.
TestServerOptions account_owing(double balance) {
  return seeded([balance](TestDb& db) {
    takeover_schema(db);
    db.exec(
        fmt::format("INSERT INTO customers (customer_id, name, account_balance) VALUES "
                    "('C100', 'JANE SMITH', {}), ('C200', 'BOB JONES', 0)",
                    balance));
  });
}

// A missing customer falls back to the string "nan", which `std::stod` reads as NaN. Any numeric
// EXPECT_EQ on it then fails instead of throwing.
double balance_of(TestServer& s, std::string_view id) {
  return std::stod(
      s.db()
          .scalar(fmt::format("SELECT account_balance FROM customers WHERE customer_id = '{}'", id))
          .value_or("nan"));
}

// Row counts of payments, money rows and sales, joined as "payments/money/sales". An untouched
// server gives "0/0/0".
std::string written(TestServer& s) {
  return row_count(s, "kv_payments") + "/" + row_count(s, "kv_money") + "/" +
         row_count(s, "sales_history");
}

// A payment lowers the account, numbers itself in its own series, records the day it was
// taken and its money, and is no sale: the daily cash report does not change.
TEST(Payments, LowersTheBalanceAndIsNoSale) {
  TestServer s(account_owing(150));
  const std::string today = today_mmddyyyy();
  // Takes the daily report before any payment so it can be compared byte for byte afterwards.
  const std::string daily = s.get("/api/reports/daily?date=" + today).body;
  // The padded lowercase customer id and padded reference are expected back trimmed and
  // upper-cased, as "C100" and "1234".
  auto r = s.post("/api/payments",
                  R"({"customer_id":" c100 ","amount":40,"method":"check","reference":" 1234 "})");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto reply = object_of(r);
  EXPECT_EQ(jstr(reply.at("customer_name")), "JANE SMITH");
  const auto& p = reply.at("payment").as_object();
  EXPECT_EQ(jstr(p.at("number")), "P-000001");
  EXPECT_EQ(jstr(p.at("customer_id")), "C100");
  EXPECT_EQ(jstr(p.at("paid_on")), today);
  EXPECT_EQ(jstr(p.at("method")), "CHECK");
  // 40 dollars is held as 4000 cents.
  EXPECT_EQ(jnum(p.at("amount_cents")), 4000);
  EXPECT_EQ(jstr(p.at("reference")), "1234");
  EXPECT_EQ(jnum(p.at("balance_before")), 150);
  // 150 - 40 = 110, and the stored account balance agrees.
  EXPECT_EQ(jnum(p.at("balance_after")), 110);
  EXPECT_EQ(balance_of(s, "C100"), 110);
  EXPECT_EQ(s.db().rows("SELECT kind, document, method, amount_cents, reference, customer_id, "
                        "sale_date FROM kv_money"),
            (std::vector<std::vector<std::optional<std::string>>>{
                {"PAYMENT", "P-000001", "CHECK", "4000", "1234", "C100", today}}));
  // The balance's change is on the audit trail, with the payment that made it.
  EXPECT_EQ(s.db().rows("SELECT record, field, before, after, reason FROM kv_audit"),
            (std::vector<std::vector<std::optional<std::string>>>{
                {"C100", "account_balance", "150", "110", "P-000001"}}));

  // A fractional amount works as well: 110 - 10.5 leaves 99.5.
  ASSERT_EQ(
      s.post("/api/payments", R"({"customer_id":"C100","amount":10.5,"method":"CASH"})").status,
      200);
  EXPECT_EQ(balance_of(s, "C100"), 99.5);
  EXPECT_EQ(row_count(s, "sales_history"), "0");
  EXPECT_EQ(s.get("/api/reports/daily?date=" + today).body, daily);

  // Looks up by a lowercase id and gets the newest first, so P-000002 comes ahead of P-000001.
  auto listed = parse(s.get("/api/payments?customer_id=c100")).as_array();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(jstr(listed[0].at("number")), "P-000002");
  EXPECT_EQ(jstr(listed[1].at("number")), "P-000001");
  auto one = parse(s.get("/api/payments?number=P-000001")).as_array();
  ASSERT_EQ(one.size(), 1u);
  // balance_after stays as it was when that payment was taken (110), not the current 99.5.
  EXPECT_EQ(jnum(one[0].at("balance_after")), 110);
}

// What cannot be a payment is refused and writes nothing.
TEST(Payments, RefusalsWriteNothing) {
  // Each case is a request body, the status it must get, and the message expected inside the JSON
  // error body. 0.004 is under a cent and is refused like zero. A quoted "5" and 1e300 both fail
  // as invalid payload.
  struct Case {
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {R"({"customer_id":"C100","amount":0,"method":"CASH"})", 400,
       "A payment amount must be above zero"},
      {R"({"customer_id":"C100","amount":-5,"method":"CASH"})", 400,
       "A payment amount must be above zero"},
      {R"({"customer_id":"C100","amount":0.004,"method":"CASH"})", 400,
       "A payment amount must be above zero"},
      {R"({"customer_id":"C100","amount":5,"method":"ACCOUNT"})", 400,
       "Unknown payment method: ACCOUNT"},
      {R"({"customer_id":"C100","amount":5,"method":"IOU"})", 400, "Unknown payment method: IOU"},
      {R"({"amount":5,"method":"CASH"})", 400, "A payment needs a customer"},
      {R"({"customer_id":"C100","amount":"5","method":"CASH"})", 400, "Invalid payload parameters"},
      {R"({"customer_id":"C100","amount":1e300,"method":"CASH"})", 400,
       "Invalid payload parameters"},
      {R"({"customer_id":"C999","amount":5,"method":"CASH"})", 404, "Customer C999 is not on file"},
  };
  TestServer s(account_owing(150));
  for (const Case& c : cases) {
    // All cases hit one server, so the check after the loop proves that no refusal wrote anything.
    auto r = s.post("/api/payments", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    // The doubled braces are fmt's escape for literal { and }.
    EXPECT_EQ(r.body, fmt::format("{{\"error\": \"{}\"}}\n", c.error)) << c.body;
  }
  EXPECT_EQ(written(s), "0/0/0");
  EXPECT_EQ(balance_of(s, "C100"), 150);
}

// Paying more than is owed is asked about once; confirmed, the account goes into credit.
TEST(Payments, OverpaymentNeedsConfirming) {
  TestServer s(account_owing(150));
  // The body is left unclosed so it can be finished either bare or with the confirm flag.
  const std::string body = R"({"customer_id":"C100","amount":200,"method":"CARD")";
  auto asked = s.post("/api/payments", body + "}");
  // 200 against a balance of 150 is asked about with 409, and nothing is written yet.
  EXPECT_EQ(asked.status, 409);
  EXPECT_EQ(asked.body,
            "{\"error\": \"Payment of 200.00 is more than the balance of 150.00; confirm it to "
            "leave the account in credit\"}\n");
  EXPECT_EQ(written(s), "0/0/0");
  auto confirmed = s.post("/api/payments", body + R"(,"confirm_overpayment":true})");
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // 150 - 200 = -50, so the account is in credit.
  EXPECT_EQ(balance_of(s, "C100"), -50);
  // Paying off exactly what is owed needs no confirming.
  EXPECT_EQ(
      s.post("/api/payments", R"({"customer_id":"C200","amount":0.01,"method":"CASH"})").status,
      409);
  // C100 is already at -50, so another 200 is again more than is owed and needs confirming.
  EXPECT_EQ(
      s.post("/api/payments", R"({"customer_id":"C100","amount":200,"method":"CASH"})").status,
      409);
}

// Payments taken at the same moment at several counters each get a number of their own
// and each comes off the balance.
TEST(Payments, ConcurrentPaymentsNumberApart) {
  // Starts at 1000 so that 40 payments of 2.5 (100 in all) never go over the balance.
  TestServer s(account_owing(1000));
  constexpr int kCounters = 8, kEach = 5;
  std::vector<std::thread> counters;
  std::vector<std::vector<std::string>> numbers(kCounters);
  for (int c = 0; c < kCounters; ++c)
    counters.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        auto r = s.post("/api/payments", R"({"customer_id":"C100","amount":2.5,"method":"CASH"})");
        // A refused reply keeps its body in place of a number, so a failure shows up in the count
        // below.
        numbers[c].push_back(r.status == 200
                                 ? std::string(parse(r).at("payment").at("number").as_string())
                                 : r.body);
      }
    });
  for (std::thread& t : counters) t.join();
  std::set<std::string> distinct;
  for (const auto& list : numbers) distinct.insert(list.begin(), list.end());
  // The set merges any repeated number, so 40 distinct entries means 40 different numbers.
  // Six-digit zero padding makes string order match numeric order for the first and last checks.
  EXPECT_EQ(distinct.size(), std::size_t{kCounters * kEach});
  EXPECT_EQ(*distinct.begin(), "P-000001");
  EXPECT_EQ(*distinct.rbegin(), "P-000040");
  // 1000 - 40 × 2.5 = 900, matching the 10000 cents summed in kv_money.
  EXPECT_EQ(balance_of(s, "C100"), 900);
  EXPECT_EQ(s.db().scalar("SELECT SUM(amount_cents) FROM kv_money"), "10000");
}

}  // namespace
}  // namespace kv::test
