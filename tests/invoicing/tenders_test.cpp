// How a posted sale was paid: tenders, cash tendered and change, and the money rows the
// drawer counts.
#include "invoicing/fixture.hpp"

#include <fmt/format.h>

namespace kv::test::invoicing {
namespace {

TestServerOptions store_with_account() {
  return seeded([](TestDb& db) {
    takeover_schema(db);
    db.exec(
        "INSERT INTO parts (part_number, description, quantity_on_hand) VALUES "
        "('BLADE-1', 'MOWER BLADE', 10);"
        "INSERT INTO customers (customer_id, name) VALUES ('C100', 'JANE SMITH')");
  });
}

// A sale of 62.34 to C100 with the given payment fields (JSON members, or empty).
std::string sale(std::string_view sale_type, std::string_view payment) {
  return fmt::format(
      R"({{"customer_id":"C100","sale_type":"{}","total_amount":62.34,"subtotal":62.34,
          "items":[{{"part_number":"BLADE-1","qty":1,"unit_price":62.34,"line_total":62.34}}]{}{}}})",
      sale_type, payment.empty() ? "" : ",", payment);
}

std::vector<std::vector<std::optional<std::string>>> money_rows(TestServer& s) {
  return s.db().rows(
      "SELECT kind, document, method, amount_cents, tendered_cents, change_cents, reference, "
      "customer_id FROM kv_money ORDER BY id");
}

using Row = std::vector<std::optional<std::string>>;

double balance(TestServer& s) {
  return num(s.db(), "SELECT IFNULL(account_balance, 0) FROM customers WHERE customer_id = 'C100'");
}

// Payments that do not pay the invoice are refused whole: no header, no line, no stock,
// no number drawn, no money.
TEST(Tenders, RefusedWhenTheyDoNotPayTheInvoice) {
  struct Case {
    const char* payment;
    const char* error;
  } cases[] = {
      {R"("tenders":[{"method":"CASH","amount":50},{"method":"CARD","amount":12.33}])",
       "Tenders add up to 62.33 but the invoice total is 62.34"},
      {R"("tenders":[])", "Tenders add up to 0.00 but the invoice total is 62.34"},
      {R"("tenders":[{"method":"BITCOIN","amount":62.34}])", "Unknown tender method: BITCOIN"},
      {R"("tenders":[{"method":"CASH","amount":72.34},{"method":"CARD","amount":-10}])",
       "A tender amount may not be negative"},
      {R"("tenders":[{"method":"CASH","amount":50},{"method":"CARD","amount":12.34}],
          "cash_tendered":49.99)",
       "Cash tendered 49.99 is less than the cash due 50.00"},
      {R"("cash_tendered":62.33)", "Cash tendered 62.33 is less than the cash due 62.34"},
      {R"("tenders":[{"method":"CARD","amount":62.34}],"cash_tendered":70)",
       "Cash tendered on a sale with no cash due"},
  };
  TestServer s(store_with_account());
  for (const Case& c : cases) {
    auto r = s.post("/api/invoice/psi", sale("1", c.payment));
    EXPECT_EQ(r.status, 400) << c.payment;
    EXPECT_EQ(r.body, fmt::format("{{\"error\": \"{}\"}}\n", c.error)) << c.payment;
  }
  auto r = s.post("/api/invoice/psi",
                  R"({"total_amount":5,"tenders":[{"method":"ACCOUNT","amount":5}]})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\": \"An account tender needs a customer on file\"}\n");
  EXPECT_EQ(row_count(s, "sales_history"), "0");
  EXPECT_EQ(row_count(s, "sales_items"), "0");
  EXPECT_EQ(row_count(s, "kv_money"), "0");
  EXPECT_EQ(num(s.db(), "SELECT quantity_on_hand FROM parts"), 10);
  // The first number is still free.
  EXPECT_EQ(s.post("/api/invoice/psi", sale("1", "")).body,
            "{\"invoice_id\":\"5001\",\"success\":true}\n");
}

// A split tender: the cash row keeps what was handed over and the change, the card its
// slip, and the reply tells the change; only the account part goes on the account.
TEST(Tenders, SplitTenderWithChange) {
  TestServer s(store_with_account());
  auto r = s.post("/api/invoice/psi", sale("2", R"("tenders":[{"method":"cash","amount":30},
                       {"method":"CARD","amount":12.34,"reference":" 4411 "},
                       {"method":"CASH","amount":10},{"method":"ACCOUNT","amount":10}],
                       "cash_tendered":60)"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"change_due\":20,\"invoice_id\":\"5001\",\"success\":true}\n");
  EXPECT_EQ(money_rows(s),
            (std::vector<Row>{{"SALE", "5001", "CASH", "4000", "6000", "2000", "", "C100"},
                              {"SALE", "5001", "CARD", "1234", "0", "0", "4411", "C100"},
                              {"SALE", "5001", "ACCOUNT", "1000", "0", "0", "", "C100"}}));
  EXPECT_EQ(balance(s), 10);
  // As the printed invoice lists them.
  EXPECT_EQ(s.get("/api/invoice/tenders?invoice=5001").body,
            R"([{"kind":"SALE","method":"CASH","amount_cents":4000,"tendered_cents":6000,)"
            R"("change_cents":2000,"reference":""},{"kind":"SALE","method":"CARD",)"
            R"("amount_cents":1234,"tendered_cents":0,"change_cents":0,"reference":"4411"},)"
            R"({"kind":"SALE","method":"ACCOUNT","amount_cents":1000,"tendered_cents":0,)"
            R"("change_cents":0,"reference":""}])"
            "\n");

  // Exact cash: change 0 is still told.
  auto exact = s.post("/api/invoice/psi", sale("1", R"("cash_tendered":62.34)"));
  EXPECT_EQ(exact.body, "{\"change_due\":0,\"invoice_id\":\"5002\",\"success\":true}\n");
  EXPECT_EQ(money_rows(s).back(), (Row{"SALE", "5002", "CASH", "6234", "6234", "0", "", "C100"}));
}

// Without tenders the sale type decides, for the whole total, and the reply is as before.
TEST(Tenders, WithoutTendersTheSaleTypeDecides) {
  TestServer s(store_with_account());
  EXPECT_EQ(s.post("/api/invoice/psi", sale("1", "")).body,
            "{\"invoice_id\":\"5001\",\"success\":true}\n");
  EXPECT_EQ(s.post("/api/invoice/psi", sale("2", "")).body,
            "{\"invoice_id\":\"5002\",\"success\":true}\n");
  EXPECT_EQ(s.post("/api/invoice/psi", R"({"sale_type":"1","total_amount":0})").status, 200);
  EXPECT_EQ(money_rows(s),
            (std::vector<Row>{{"SALE", "5001", "CASH", "6234", "6234", "0", "", "C100"},
                              {"SALE", "5002", "ACCOUNT", "6234", "0", "0", "", "C100"}}));
  EXPECT_EQ(balance(s), 62.34);
}

// Replacing a posted number takes its tenders back with VOID rows (the sale's rows stay)
// and what it put on the account comes off; the new number writes its own.
TEST(Tenders, ReplacementVoidsTheOldTenders) {
  TestServer s(store_with_account());
  ASSERT_EQ(s.post("/api/invoice/psi", sale("1", R"("tenders":[{"method":"CARD","amount":2.34},
                        {"method":"ACCOUNT","amount":60}])"))
                .status,
            200);
  EXPECT_EQ(balance(s), 60);
  std::string again = sale("1", R"("invoice_id":"5001")");
  auto r = s.post("/api/invoice/psi", again);
  ASSERT_EQ(r.body, "{\"invoice_id\":\"5002\",\"success\":true}\n");
  EXPECT_EQ(money_rows(s),
            (std::vector<Row>{{"SALE", "5001", "CARD", "234", "0", "0", "", "C100"},
                              {"SALE", "5001", "ACCOUNT", "6000", "0", "0", "", "C100"},
                              {"VOID", "5001", "CARD", "-234", "0", "0", "", "C100"},
                              {"VOID", "5001", "ACCOUNT", "-6000", "0", "0", "", "C100"},
                              {"SALE", "5002", "CASH", "6234", "6234", "0", "", "C100"}}));
  EXPECT_EQ(balance(s), 0);
  // Replacing the replacement voids only what is left.
  ASSERT_EQ(s.post("/api/invoice/psi", sale("2", R"("invoice_id":"5002")")).status, 200);
  EXPECT_EQ(s.db().scalar("SELECT SUM(amount_cents) FROM kv_money WHERE document = '5002'"), "0");
  EXPECT_EQ(balance(s), 62.34);
}

// A money table made before rows carried their account gains the column at start-up.
TEST(Tenders, OlderMoneyTableGainsTheAccount) {
  TestServer s(seeded([](TestDb& db) {
    store_with_account().seed(db);
    db.exec(
        "CREATE TABLE kv_money (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT, "
        "sale_date TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, document TEXT NOT NULL, "
        "method TEXT NOT NULL, amount_cents INTEGER NOT NULL, "
        "tendered_cents INTEGER NOT NULL DEFAULT 0, change_cents INTEGER NOT NULL DEFAULT 0, "
        "reference TEXT NOT NULL DEFAULT '', clerk_id TEXT NOT NULL DEFAULT '');"
        "INSERT INTO kv_money (kind, document, method, amount_cents) VALUES "
        "('SALE', '4999', 'CASH', 100)");
  }));
  ASSERT_EQ(s.post("/api/invoice/psi", sale("2", "")).status, 200);
  EXPECT_EQ(money_rows(s),
            (std::vector<Row>{{"SALE", "4999", "CASH", "100", "0", "0", "", ""},
                              {"SALE", "5001", "ACCOUNT", "6234", "0", "0", "", "C100"}}));
}

}  // namespace
}  // namespace kv::test::invoicing
