// Returns against a posted invoice through /api/returns: a posted entry of its own with
// negative lines linked to the lines sold, stock back, the customer's figures down, the
// refund out of the drawer; never more than was sold.
#include "common/clock.hpp"
#include "invoicing/fixture.hpp"

#include <fmt/format.h>

namespace kv::test::invoicing {
namespace {

using RowText = std::vector<std::optional<std::string>>;

// BLADE-1 starts with 10 on hand and FILTER-2 with 5. C100 is the one customer.
void seed_masters(TestDb& db) {
  takeover_schema(db);
  db.exec(
      "INSERT INTO parts (part_number, description, quantity_on_hand, cost) VALUES "
      "('BLADE-1', 'MOWER BLADE', 10, 4.5), ('FILTER-2', 'AIR FILTER', 5, 2.0);"
      "INSERT INTO customers (customer_id, name, phone1) VALUES ('C100', 'JANE SMITH', '');");
}

// Two blades and a filter, 50 + 3 tax, with 15 of labour that a return never gives back.
std::string sale(std::string_view sale_type, std::string_view customer = "C100") {
  // The subtotal of 50 is the blades (2 × 20 = 40) plus the filter (10). The total of 68 adds 15
  // of labour and 3 of tax.
  return fmt::format(R"({{
  "customer_id": "{}", "customer_name": "JANE SMITH", "sale_type": "{}",
  "subtotal": 50, "labor_charges": 15, "tax_amount": 3, "total_amount": 68,
  "items": [{{"part_number": "BLADE-1", "description": "MOWER BLADE", "qty": 2,
              "unit_price": 20, "line_total": 40}},
            {{"part_number": "FILTER-2", "description": "AIR FILTER", "qty": 1,
              "unit_price": 10, "line_total": 10}}]}})",
                     customer, sale_type);
}

// EXPECT rather than ASSERT, since this helper returns a value; a failed post still fails the
// test.
std::string post(TestServer& s, const std::string& body) {
  const HttpResponse r = s.post("/api/invoice/psi", body);
  EXPECT_EQ(r.status, 200) << r.body;
  return jstr(object_of(r).at("invoice_id"));
}

// The original's line ids, in entry order.
std::vector<std::int64_t> line_ids(TestServer& s, const std::string& invoice) {
  // The returns endpoint lists the sold lines with the item_id that a return must name.
  std::vector<std::int64_t> ids;
  const boost::json::value lines = parse(s.get("/api/returns/lines?invoice=" + invoice));
  for (const auto& line : lines.as_array())
    ids.push_back(static_cast<std::int64_t>(jnum(line.at("item_id"))));
  return ids;
}

// Sends a return of one line with one refund method. An empty reference is still sent as "".
HttpResponse give_back(TestServer& s, const std::string& invoice, std::int64_t item, double qty,
                       std::string_view method, std::string_view reference = "") {
  return s.post("/api/returns", fmt::format(R"({{"invoice_number":"{}","lines":[{{"item_id":{},
    "qty":{}}}],"refund_method":"{}","reference":"{}"}})",
                                            invoice, item, qty, method, reference));
}

TEST(Returns, PartialReturnToCardIsAnEntryOfItsOwnLinkedToTheSale) {
  TestServer s(seeded(seed_masters));
  const std::string original = post(s, sale("1"));
  const auto ids = line_ids(s, original);
  ASSERT_EQ(ids.size(), 2u);

  // One blade of two at 20. The tax share is 3 × 20/50 = 1.2, so the refund is 21.2, and no labour
  // is given back. The method comes back upper-cased, and the return takes the next number, 5002.
  const HttpResponse r = give_back(s, original, ids[0], 1, "card", "4411");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body,
            "{\"invoice_number\":\"5002\",\"original\":\"5001\",\"refund_method\":\"CARD\","
            "\"refund_total\":21.2,\"success\":true}\n");

  TestDb& db = s.db();
  // The return is a posted sale of its own, dated today, with every figure negative, labour at 0,
  // the original's sale type and a work text naming the invoice.
  EXPECT_EQ(db.rows("SELECT substr(sale_id, 1, 4), sale_date, customer_id, final_total, "
                    "tax_amount, subtotal, labor_charges, sale_type, status, work_desc "
                    "FROM sales_history WHERE invoice_number = '5002'")[0],
            (RowText{"SAL-", today_mmddyyyy(), "C100", "-21.2", "-1.2", "-20.0", "0.0", "1",
                     "COMPLETED", "RETURN OF INVOICE 5001"}));
  // The quantity and total are negative while the unit price stays positive.
  EXPECT_EQ(db.rows("SELECT part_number, quantity, sell_price, line_total FROM sales_items "
                    "WHERE sale_id = (SELECT sale_id FROM sales_history WHERE invoice_number = "
                    "'5002')"),
            (std::vector<RowText>{{"BLADE-1", "-1.0", "20.0", "-20.0"}}));
  // Each returned quantity is recorded against the original line's id, which is what caps later
  // returns.
  EXPECT_EQ(db.rows("SELECT return_number, original_number, original_item_id, quantity, "
                    "refund_method FROM kv_return_lines"),
            (std::vector<RowText>{{"5002", "5001", std::to_string(ids[0]), "1.0", "CARD"}}));
  // Money is kept in cents: the sale as 6800 in cash, the refund as -2120 by card with its
  // reference.
  EXPECT_EQ(db.rows("SELECT kind, document, method, amount_cents, reference, customer_id "
                    "FROM kv_money ORDER BY id"),
            (std::vector<RowText>{{"SALE", "5001", "CASH", "6800", "", "C100"},
                                  {"REFUND", "5002", "CARD", "-2120", "4411", "C100"}}));

  // Stock back, the customer's year down, no account touched; the next sale numbers on.
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 9);
  // Two sold less one returned.
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM parts WHERE part_number = 'BLADE-1'"), 1);
  // 68 − 21.2 = 46.8, with DOUBLE_EQ because 21.2 is not exact in binary.
  EXPECT_DOUBLE_EQ(num(db, "SELECT ytd_sales FROM customers"), 68 - 21.2);
  // A type 1 sale never touched the account, and a card refund leaves it alone too.
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers"), 0);
  EXPECT_EQ(text(db, "SELECT value FROM system_config WHERE key = 'next_invoice_number'"), "5003");

  // What is left to return, and the day's sales net of the return.
  const auto lines = parse(s.get("/api/returns/lines?invoice=5001")).as_array();
  EXPECT_EQ(jnum(lines[0].at("qty_sold")), 2);
  EXPECT_EQ(jnum(lines[0].at("qty_returned")), 1);
  // The daily report's cash nets the negative return against the sale.
  const auto daily = object_of(s.get("/api/reports/daily?date=" + today_mmddyyyy()));
  EXPECT_DOUBLE_EQ(jnum(daily.at("total_cash")), 68 - 21.2);
}

TEST(Returns, ToTheOriginalTenderOfAnAccountSaleLowersTheBalance) {
  TestServer s(seeded(seed_masters));
  const std::string original = post(s, sale("2"));
  const auto ids = line_ids(s, original);
  const HttpResponse r =
      s.post("/api/returns", fmt::format(R"({{"invoice_number":"{}","refund_method":"ORIGINAL",
        "lines":[{{"item_id":{},"qty":2}},{{"item_id":{},"qty":1}}]}})",
                                         original, ids[0], ids[1]));
  ASSERT_EQ(r.status, 200) << r.body;
  // ORIGINAL on a type 2 sale resolves to ACCOUNT.
  EXPECT_EQ(jstr(object_of(r).at("refund_method")), "ACCOUNT");
  // Both lines in full: 50 of parts plus all 3 of tax, with the 15 of labour kept.
  EXPECT_EQ(jnum(object_of(r).at("refund_total")), 53);
  TestDb& db = s.db();
  // The sale put 68 on the account and the return takes 53 off, leaving 15.
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers"), 68 - 53);
  EXPECT_EQ(text(db, "SELECT sale_type FROM sales_history WHERE invoice_number = '5002'"), "2");
  // One filter sold and one returned leaves the 5 seeded.
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'FILTER-2'"), 5);
}

// A return sent again under its Idempotency-Key (a retry after a lost reply) answers the
// first reply and returns nothing more.
TEST(Returns, SentAgainUnderItsKeyReturnsOnce) {
  TestServer s(seeded(seed_masters));
  const std::string original = post(s, sale("1"));
  const std::string body = fmt::format(
      R"({{"invoice_number":"{}","refund_method":"CASH","lines":[{{"item_id":{},"qty":1}}]}})",
      original, line_ids(s, original)[0]);
  const HttpResponse first = s.post("/api/returns", body, {{"Idempotency-Key", "ret-1"}});
  const HttpResponse again = s.post("/api/returns", body, {{"Idempotency-Key", "ret-1"}});
  ASSERT_EQ(first.status, 200) << first.body;
  // The retry gets the stored reply, byte for byte.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(num(s.db(), "SELECT COUNT(*) FROM kv_return_lines"), 1);
  // 10 − 2 sold + 1 returned: the stock came back once.
  EXPECT_EQ(num(s.db(), "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 9);
}

// Over-returns, returns of what is no standing sale and voids of what has returns are all
// refused, and none of them writes anything.
TEST(Returns, RefusalsWriteNothing) {
  TestServer s(seeded(seed_masters));
  const std::string original = post(s, sale("1"));
  const auto ids = line_ids(s, original);
  // Leaves only 1 blade returnable on 5001.
  ASSERT_EQ(give_back(s, original, ids[0], 1, "CASH").status, 200);  // 5002
  const std::string voided = post(s, sale("1"));                     // 5003
  ASSERT_EQ(s.post("/api/invoice/void", R"({"invoice_number":"5003","reason":"X"})").status, 200);
  const std::string cash_sale = post(s, sale("1", ""));  // 5004, no customer
  // Held with status STORED, so it is never posted.
  const std::string held = post(s, R"({"status":"STORED","total_amount":1,"items":[]})");
  // The checkout makes the web order W-5001 that a case below tries to return.
  ASSERT_EQ(
      s.post("/api/web/checkout",
             R"({"items":[{"part_number":"BLADE-1","description":"B","qty":1,"unit_price":20}]})")
          .status,
      200);
  const auto cash_ids = line_ids(s, cash_sale);
  const auto voided_ids = line_ids(s, voided);

  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {fmt::format(
           R"({{"invoice_number":"5001","refund_method":"CASH","lines":[{{"item_id":{},"qty":1.5}}]}})",
           ids[0]),
       400, "Only 1 of BLADE-1 on invoice 5001 can still be returned"},
      // The same line twice adds up.
      {fmt::format(
           R"({{"invoice_number":"5001","refund_method":"CASH","lines":[{{"item_id":{0},"qty":1}},{{"item_id":{0},"qty":1}}]}})",
           ids[0]),
       400, "Only 1 of BLADE-1 on invoice 5001 can still be returned"},
      {fmt::format(
           R"({{"invoice_number":"5001","refund_method":"CASH","lines":[{{"item_id":{},"qty":1}}]}})",
           cash_ids[0]),
       400, fmt::format("Line {} is not a part line of invoice 5001", cash_ids[0])},
      {fmt::format(
           R"({{"invoice_number":"5001","refund_method":"CASH","lines":[{{"item_id":{},"qty":0}}]}})",
           ids[1]),
       400, "Pick the lines to return, each with a quantity above 0"},
      {R"({"invoice_number":"5001","refund_method":"CASH","lines":[]})", 400,
       "Pick the lines to return, each with a quantity above 0"},
      {fmt::format(
           R"({{"invoice_number":"5001","refund_method":"GOLD","lines":[{{"item_id":{},"qty":1}}]}})",
           ids[1]),
       400, "Refund method must be CASH, CHECK, CARD, ACCOUNT, OTHER or ORIGINAL"},
      {fmt::format(
           R"({{"invoice_number":"5002","refund_method":"CASH","lines":[{{"item_id":{},"qty":1}}]}})",
           ids[1]),
       400, "Invoice 5002 is a return: it cannot be returned"},
      {fmt::format(
           R"({{"invoice_number":"5003","refund_method":"CASH","lines":[{{"item_id":{},"qty":1}}]}})",
           voided_ids[0]),
       400, "Invoice 5003 is void: it cannot be returned"},
      {fmt::format(
           R"({{"invoice_number":"{}","refund_method":"CASH","lines":[{{"item_id":1,"qty":1}}]}})",
           held),
       400, "Invoice " + held + " is held, not posted: only a posted invoice can be returned"},
      {R"({"invoice_number":"W-5001","refund_method":"CASH","lines":[{"item_id":1,"qty":1}]})", 400,
       "Invoice W-5001 is a web order: it cannot be returned at the counter"},
      {R"({"invoice_number":"777","refund_method":"CASH","lines":[{"item_id":1,"qty":1}]})", 404,
       "Invoice 777 not found"},
      {fmt::format(
           R"({{"invoice_number":"{}","refund_method":"ACCOUNT","lines":[{{"item_id":{},"qty":1}}]}})",
           cash_sale, cash_ids[0]),
       400,
       "Invoice " + cash_sale + " has no customer on file: it cannot be refunded to an account"},
      {R"({"invoice_number":"5001","reason":"X"})", 409,
       "Invoice 5001 has returns against it: it cannot be voided"},
      {R"({"invoice_number":"5002","reason":"X"})", 400,
       "Invoice 5002 is a return: it cannot be voided"},
  };
  // A text snapshot of every table a return or void could write, NULLs included, taken before and
  // after the refused requests.
  auto state = [&s] {
    std::string text;
    for (const char* sql :
         {"SELECT invoice_number, status, final_total FROM sales_history ORDER BY sale_id",
          "SELECT COUNT(*) FROM sales_items", "SELECT quantity_on_hand, ytd_sales FROM parts",
          "SELECT ytd_sales, account_balance FROM customers", "SELECT * FROM kv_money",
          "SELECT * FROM kv_return_lines", "SELECT * FROM kv_voids",
          "SELECT value FROM system_config WHERE key = 'next_invoice_number'"})
      for (const auto& row : s.db().rows(sql))
        for (const auto& v : row) text += v.value_or("<NULL>") + "|";
    return text;
  };
  const std::string before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Void requests are told apart by their "reason" key and go to the void endpoint.
    const bool is_void = c.body.find("\"reason\"") != std::string::npos;
    const HttpResponse r = s.post(is_void ? "/api/invoice/void" : "/api/returns", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(jstr(object_of(r).at("error")), c.error);
  }
  // No refused request, whether it failed at 400, 404 or 409, changed any of the tables read.
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace kv::test::invoicing
