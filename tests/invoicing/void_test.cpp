// Voiding a posted invoice through /api/invoice/void: it keeps its number and lines, its
// stock, customer figures and tenders are taken back in one go, and reports leave it out.
#include "common/clock.hpp"
#include "invoicing/fixture.hpp"

#include <fmt/format.h>

namespace kv::test::invoicing {
namespace {

// Seeds the takeover schema with one part, BLADE-1 with 10 on hand at cost 4.5, and one customer,
// C100 with an empty phone, for every void test to post against.
void seed_masters(TestDb& db) {
  takeover_schema(db);
  db.exec(
      "INSERT INTO parts (part_number, description, quantity_on_hand, cost) VALUES "
      "('BLADE-1', 'MOWER BLADE', 10, 4.5);"
      "INSERT INTO customers (customer_id, name, phone1) VALUES ('C100', 'JANE SMITH', '');");
}

// A charge sale of two blades to C100: 40 + 2.4 tax.
constexpr std::string_view kChargeSale = R"({
  "customer_id": "C100", "customer_name": "JANE SMITH", "sale_type": "2",
  "subtotal": 40, "tax_amount": 2.4, "total_amount": 42.4,
  "items": [{"part_number": "BLADE-1", "description": "MOWER BLADE", "qty": 2,
             "unit_price": 20, "line_total": 40}]})";

// Posts a sale and returns its number from the reply. A refused post is recorded as a failure with
// the body, but the test does not stop there.
std::string post_sale(TestServer& s, std::string_view body = kChargeSale) {
  const HttpResponse r = s.post("/api/invoice/psi", body);
  EXPECT_EQ(r.status, 200) << r.body;
  return jstr(object_of(r).at("invoice_id"));
}

// The number and reason are pasted into the JSON unescaped, so they must hold no quote or
// backslash. The reason defaults to WRONG PART.
HttpResponse void_invoice(TestServer& s, const std::string& number,
                          const std::string& reason = "WRONG PART") {
  return s.post("/api/invoice/void",
                fmt::format(R"({{"invoice_number":"{}","reason":"{}"}})", number, reason));
}

// What a void may touch, as one text: a refused void leaves it as it was.
std::string money_state(TestServer& s) {
  // Joins every row of the six queries into one text. Each value is followed by "|" and each row
  // ends with a newline. Because kv_money and kv_voids are read with SELECT *, any added row
  // changes the text, even one whose amounts match an old row.
  std::string state;
  for (const char* sql : {"SELECT invoice_number, status FROM sales_history ORDER BY sale_id",
                          "SELECT COUNT(*) FROM sales_items", "SELECT quantity_on_hand FROM parts",
                          "SELECT ytd_sales, account_balance FROM customers",
                          "SELECT * FROM kv_money", "SELECT * FROM kv_voids"})
    for (const auto& row : s.db().rows(sql)) {
      // A NULL is written as <NULL> so that it differs from an empty text.
      for (const auto& v : row) state += v.value_or("<NULL>") + "|";
      state += "\n";
    }
  return state;
}

TEST(InvoiceVoid, TakesBackStockCustomerAndTendersAndKeepsTheInvoice) {
  TestServer s(seeded(seed_masters));
  // Split between the account and a card: only the account part went on the balance.
  const std::string number = post_sale(s, R"({
    "customer_id": "C100", "customer_name": "JANE SMITH", "sale_type": "2",
    "subtotal": 40, "tax_amount": 2.4, "total_amount": 42.4,
    "items": [{"part_number": "BLADE-1", "description": "MOWER BLADE", "qty": 2,
               "unit_price": 20, "line_total": 40}],
    "tenders": [{"method": "ACCOUNT", "amount": 20},
                {"method": "CARD", "amount": 22.4, "reference": "4411"}]})");
  TestDb& db = s.db();
  // The sale totals 42.40, but only the 20.00 ACCOUNT tender went on the balance; the 22.40 card
  // part did not.
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers"), 20);

  // The reason is padded with spaces; the reply, kv_voids and the log all expect it trimmed.
  const HttpResponse r = void_invoice(s, number, "  RUNG UP TWICE ");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body,
            "{\"invoice_number\":\"" + number + "\",\"status\":\"VOID\",\"success\":true}\n");

  EXPECT_EQ(text(db, "SELECT status FROM sales_history WHERE invoice_number = '" + number + "'"),
            "VOID");
  // The invoice keeps its single line; only its effects are reversed.
  EXPECT_EQ(num(db, "SELECT COUNT(*) FROM sales_items"), 1);
  // Stock is back to 10 after the two blades sold.
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts"), 10);
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM parts"), 0);
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM customers"), 0);
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers"), 0);
  // There is one negated VOID row per tender, in the order the sale wrote them: -2000 for the
  // 20.00 account part, then -2240 for the 22.40 card.
  EXPECT_EQ(db.rows("SELECT kind, method, amount_cents FROM kv_money WHERE kind = 'VOID' "
                    "ORDER BY id"),
            (std::vector<std::vector<std::optional<std::string>>>{{"VOID", "ACCOUNT", "-2000"},
                                                                  {"VOID", "CARD", "-2240"}}));
  EXPECT_EQ(db.rows("SELECT invoice_number, reason FROM kv_voids")[0],
            (std::vector<std::optional<std::string>>{number, "RUNG UP TWICE"}));
  // No clerk was given, so the clerk's brackets in the log line are empty.
  EXPECT_TRUE(s.log_contains("INVOICE " + number + " VOIDED BY []: RUNG UP TWICE"));

  // The journal still lists it, the void list gives its reason, the day's revenue leaves it
  // out.
  EXPECT_NE(s.get("/api/journal/search?invoice=" + number).body, "[]\n");
  const auto voids = parse(s.get("/api/invoice/voids?invoice=" + number)).as_array();
  ASSERT_EQ(voids.size(), 1u);
  EXPECT_EQ(jstr(voids[0].at("reason")), "RUNG UP TWICE");
  // Today's daily report leaves the voided sale out, so both its cash and its parts retail are 0.
  const auto daily = object_of(s.get("/api/reports/daily?date=" + today_mmddyyyy()));
  EXPECT_EQ(jnum(daily.at("total_cash")), 0);
  EXPECT_EQ(jnum(daily.at("parts_retail")), 0);
}

// Sets up one invoice for each kind of refusal: one already void, one held, a web checkout, a
// posted one for the reason and payload cases, and a hand-written MAINT header with no lines.
TEST(InvoiceVoid, RefusalsWriteNothing) {
  TestServer s(seeded(seed_masters));
  const std::string voided = post_sale(s);
  ASSERT_EQ(void_invoice(s, voided).status, 200);
  const std::string held = post_sale(s, R"({"status":"STORED","total_amount":1,"items":[]})");
  ASSERT_EQ(
      s.post("/api/web/checkout",
             R"({"items":[{"part_number":"BLADE-1","description":"B","qty":1,"unit_price":20}]})")
          .status,
      200);
  const std::string posted = post_sale(s);
  s.db().exec(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total) "
      "VALUES ('CST-1', 'MAINT', '01/02/2026', 'CUSTOMER PROFILE CREATED', 0)");
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {R"({"invoice_number":")" + voided + R"(","reason":"AGAIN"})", 409,
       "Invoice " + voided + " is already void"},
      {R"({"invoice_number":")" + held + R"(","reason":"X"})", 400,
       "Invoice " + held + " is held, not posted: only a posted invoice can be voided"},
      {R"({"invoice_number":"W-5001","reason":"X"})", 400,
       "Invoice W-5001 is a web order: it cannot be voided at the counter"},
      {R"({"invoice_number":"MAINT","reason":"X"})", 400, "Invoice MAINT is not a posted invoice"},
      {R"({"invoice_number":"9999","reason":"X"})", 404, "Invoice 9999 not found"},
      {R"({"invoice_number":")" + posted + R"(","reason":"  "})", 400,
       "A reason is required to void an invoice"},
      {R"({"invoice_number":" ","reason":"X"})", 400, "Invalid payload parameters"},
      {R"({"invoice_number":5002})", 400, "Invalid payload parameters"},
  };
  // The snapshot is taken after all setup, so only the refused void attempts are compared against
  // it.
  const std::string before = money_state(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const HttpResponse r = s.post("/api/invoice/void", c.body);
    EXPECT_EQ(r.status, c.status);
    // Every refusal replies with a JSON object carrying an error member. The status tells them
    // apart: 409 for already void, 404 for unknown, 400 for the rest.
    EXPECT_EQ(jstr(object_of(r).at("error")), c.error);
  }
  EXPECT_EQ(money_state(s), before);
}

// A voided invoice replaced through the posting route is not taken back a second time.
TEST(InvoiceVoid, ReplacingAVoidedInvoiceTakesNothingBackTwice) {
  TestServer s(seeded(seed_masters));
  const std::string number = post_sale(s);
  ASSERT_EQ(void_invoice(s, number).status, 200);
  ASSERT_EQ(
      s.post("/api/invoice/psi", R"({"invoice_id":")" + number +
                                     R"(","customer_id":"C100","sale_type":"2","total_amount":20,
                       "items":[{"part_number":"BLADE-1","qty":1,"unit_price":20,"line_total":20}]})")
          .status,
      200);
  TestDb& db = s.db();
  // The void left 10, and the replacement sold one blade. Taking the two voided blades back a
  // second time would show 11.
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts"), 9);
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM customers"), 20);
  // Only the replacement's 20 is on the account. A second take-back of the voided 42.40 would have
  // left -22.40.
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers"), 20);
}

}  // namespace
}  // namespace kv::test::invoicing
