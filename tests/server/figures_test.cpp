// Every route that writes a figure refuses what no report could sum (a magnitude past
// 10^12, and texts that read as infinite, not-a-number or beyond the double range) with its
// own error reply, and writes nothing.
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kv::test {
namespace {

// Everything the refused requests could have touched, as one text.
std::string written(TestServer& s) {
  // Joins the row counts of sales_history, sales_items, po_items and customers with '/', then
  // lists every part as number=quantity,price. quote() writes text in quotes and numbers bare, so
  // a refused request that stored a figure as text would change this string as surely as one that
  // added a row. If the query yields nothing, the result is the empty string.
  return s.db()
      .scalar(
          "SELECT (SELECT COUNT(*) FROM sales_history) || '/' || (SELECT COUNT(*) FROM "
          "sales_items) || '/' || (SELECT COUNT(*) FROM po_items) || '/' || (SELECT COUNT(*) "
          "FROM customers) || '/' || (SELECT group_concat(part_number || '=' || "
          "quote(quantity_on_hand) || ',' || quote(list_price), ';') FROM parts)")
      .value_or("");
}

// Builds a checkout body with `lines` identical items of P1. The qty text goes in unquoted, so
// "1e300" arrives as a JSON number; cart(2, "1") gives items [{"part_number": "P1", "qty":
// 1},{"part_number": "P1", "qty": 1}]. The doubled braces are fmt's literal braces.
std::string cart(int lines, std::string_view qty) {
  std::string items;
  for (int i = 0; i < lines; ++i) {
    // A comma only between items keeps the array valid JSON for any count, including one.
    if (i > 0) items += ",";
    items += fmt::format(R"({{"part_number": "P1", "qty": {}}})", qty);
  }
  return fmt::format(R"({{"customer_name": "GUEST", "customer_phone": "555", "items": [{}]}})",
                     items);
}

// A completed sale of one P1 line in which every figure but qty is 1, so the only figure a case
// can make too large is the quantity.
std::string sale(std::string_view qty) {
  return fmt::format(R"({{"status": "COMPLETED", "customer_id": "C1", "subtotal": 1,
    "total_amount": 1, "items": [{{"part_number": "P1", "description": "BELT", "qty": {},
    "unit_price": 1, "line_total": 1}}]}})",
                     qty);
}

TEST(Figures, EveryWritingRouteRefusesWhatNoSumCanCarry) {
  TestServer s;
  // P1 is created with 5 on hand and a price of 3.5, so the refused part and PI updates have a row
  // whose figures they could overwrite.
  ASSERT_EQ(s.post("/api/part", R"({"part_number": "P1", "description": "BELT",
                                    "quantity_on_hand": 5, "list_price": 3.5})")
                .status,
            200);
  // Taken after P1 exists and before any refused case, so any later difference comes from a case.
  const std::string before = written(s);

  struct Case {
    std::string target;
    std::string body;
    std::string error;
  };
  // Figures come both as JSON numbers and as texts. 1e13 and -2e12 lie past 10^12 either way,
  // "1e999" overflows a double, and 1000000000001 is one past 10^12. "2e12 boxes" is refused on
  // its leading number, while "12 boxes" is accepted below. 501 lines is one past the 500 lines
  // that checkout accepts.
  const std::vector<Case> cases = {
      {"/api/part", R"({"part_number": "P1", "quantity_on_hand": "inf"})", "Invalid request"},
      {"/api/part", R"({"part_number": "P1", "list_price": "Infinity"})", "Invalid request"},
      {"/api/part", R"({"part_number": "P1", "list_price": "-infinity"})", "Invalid request"},
      {"/api/part", R"({"part_number": "P1", "cost": "nan"})", "Invalid request"},
      {"/api/part", R"({"part_number": "P1", "qty": "1e999"})", "Invalid request"},
      {"/api/part", R"({"part_number": "P1", "quantity_on_hand": 1e13})", "Invalid request"},
      {"/api/part", R"({"part_number": "P2", "list_price": " NaN "})", "Invalid request"},
      {"/api/customer", R"({"customer_id": "C9", "balance": 1e13})", "Invalid request"},
      {"/api/customer", R"({"customer_id": "C9", "balance": "1e999"})", "Invalid request"},
      {"/api/pi", R"({"part_number": "P1", "quantity_on_hand": "inf"})", "Invalid payload"},
      {"/api/pi", R"({"part_number": "P1", "quantity_on_hand": "Infinity"})", "Invalid payload"},
      {"/api/pi", R"({"part_number": "P1", "quantity_on_hand": "nan"})", "Invalid payload"},
      {"/api/pi", R"({"part_number": "P1", "quantity_on_hand": "1e999"})", "Invalid payload"},
      {"/api/pi", R"({"part_number": "P1", "quantity_on_hand": "2e12 boxes"})", "Invalid payload"},
      {"/api/order/submit", R"({"order_number": "PO1", "part_number": "P1", "qty": 1e300})",
       "Invalid payload parameters"},
      {"/api/inventory/receive", R"({"po_number": "PO1", "part_number": "P1",
                                      "qty_received": 1e308})",
       "Invalid payload parameters"},
      {"/api/inventory/receive", R"({"po_number": "PO1", "part_number": "P1",
                                      "qty_received": -2e12})",
       "Invalid payload parameters"},
      {"/api/bf/init-ytd", R"({"parts_sales": 1e300})", "Invalid payload"},
      {"/api/bf/init-ytd", R"({"tax": -1e13})", "Invalid payload"},
      {"/api/web/checkout", cart(1, "1e300"), "Invalid cart item"},
      {"/api/web/checkout", cart(1, "1000000000001"), "Invalid cart item"},
      {"/api/web/checkout", cart(501, "1"), "Too many cart lines"},
      {"/api/invoice/psi", sale("1e300"), "Invalid payload parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body.substr(0, 120));
    const HttpResponse r = s.post(c.target, c.body);
    EXPECT_EQ(r.status, 400);
    // fmt turns the doubled braces into literal ones, so the expected body is {"error": "<text>"}
    // followed by a newline.
    EXPECT_EQ(r.body, fmt::format("{{\"error\": \"{}\"}}\n", c.error));
    // Checked after every case, so a write is pinned to the request that made it rather than found
    // only at the end.
    EXPECT_EQ(written(s), before);
  }

  // The bounds themselves, a figure after its number, and text with no number pass.
  const std::vector<Case> accepted = {
      {"/api/pi", R"({"part_number": "P1", "quantity_on_hand": "1e12"})", ""},
      {"/api/pi", R"({"part_number": "P1", "quantity_on_hand": "12 boxes"})", ""},
      {"/api/part", R"({"part_number": "P1", "description": "INFINITY BLADE", "cost": "abc"})", ""},
      {"/api/web/checkout", cart(500, "1"), ""},
      {"/api/invoice/psi", sale("1000000000000"), ""},
  };
  // Runs after the refusal loop, because these requests do write and would otherwise move
  // `before`. Only the status is checked.
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.target + " " + c.body.substr(0, 120));
    EXPECT_EQ(s.post(c.target, c.body).status, 200);
  }
}

}  // namespace
}  // namespace kv::test
