// Checkout, the counter's dashboard of pending web orders and its cancel.
#include "fixture.hpp"
#include "support/explain.hpp"
#include "support/three_years.hpp"
#include "webstore/sql.hpp"

#include <fmt/format.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kv::test::webstore {
namespace {

void seed_store(TestDb& db) {
  db.exec(
      "INSERT INTO parts (part_number, description, trade_price, quantity_on_hand, web_store) "
      "VALUES ('B200', 'BLADE', 10, 5, 'Y'), ('A100', 'BELT', 5.5, 5, NULL),"
      "('L1', 'LOWER FLAG', 1, 5, 'y'), ('H1', 'HIDDEN', 1, 5, 'N');"
      "INSERT INTO customers (customer_id, name, web_pin) VALUES ('C1', 'ANN', '1234');");
}

const std::string kCart =
    R"([{"part_number":"b200","description":"BLADE","qty":2,"unit_price":0.01},)"
    R"({"part_number":"A100","description":"BELT","qty":1,"unit_price":0.01}])";

HttpResponse checkout(TestServer& srv, const std::string& body, const Headers& h = {}) {
  return srv.post("/api/web/checkout", body, h);
}

// A guest's order carries who can be called back.
const std::string kGuestCart =
    R"({"customer_name":"Guest Buyer","customer_phone":"555-0100","items":)" + kCart + "}";

// Sessions off: a named checkout is trusted as the page sends it.
TestServerOptions sessions_off() {
  TestServerOptions options = with_store(seed_store);
  options.web_sessions_required = false;
  return options;
}

TEST(WebCheckout, StorePricesTaxAndNotes) {
  TestServer srv(sessions_off());
  HttpResponse r = checkout(srv, R"({"customer_id":"C1","customer_name":"Ann B",)"
                                 R"("customer_phone":"555","customer_address":"1 Road","items":)" +
                                     kCart + "}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"Order successfully placed.","order_id":"W-5001","success":true})"
                    "\n");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  auto& db = srv.db();
  EXPECT_EQ(db.rows("SELECT customer_id, subtotal, tax_amount, final_total, status, sale_type "
                    "FROM sales_history"),
            (std::vector<std::vector<std::optional<std::string>>>{
                {"C1", "25.5", "1.53", "27.03", "PENDING", "WEB"}}));
  EXPECT_EQ(db.rows("SELECT part_number, description, quantity, sell_price, line_total FROM "
                    "sales_items ORDER BY item_id"),
            (std::vector<std::vector<std::optional<std::string>>>{
                {"b200", "BLADE", "2.0", "10.0", "20.0"},
                {"A100", "BELT", "1.0", "5.5", "5.5"},
                {"SYS:NOTE", "WEB ORDER BY: Ann B", "0.0", "0.0", "0.0"},
                {"SYS:NOTE", "PHONE: 555", "0.0", "0.0", "0.0"},
                {"SYS:NOTE", "SHIP/BILL TO: 1 Road", "0.0", "0.0", "0.0"}}));
  // Nothing else moves.
  EXPECT_EQ(db.scalar("SELECT quantity_on_hand FROM parts WHERE part_number = 'B200'"), "5.0");
  EXPECT_EQ(db.scalar("SELECT account_balance FROM customers"), "0.0");
  // The next order takes the next number.
  EXPECT_EQ(jstr(parse(checkout(srv, kGuestCart)).at("order_id")), "W-5002");
}

TEST(WebCheckout, GuestNotesAndTheFirstNumberAfterExistingOrders) {
  TestServer srv(with_store([](TestDb& db) {
    seed_store(db);
    db.exec(
        "INSERT INTO sales_history (sale_id, invoice_number, customer_id) VALUES "
        "('WEB-1', 'W-5003', 'X'), ('SAL-1', '9000', 'X')");
  }));
  HttpResponse r = checkout(srv, R"({"customer_id":"","customer_name":"Al","customer_phone":"5",)"
                                 R"("note":" Leave it by the barn ","items":)" +
                                     kCart + "}");
  EXPECT_EQ(jstr(parse(r).at("order_id")), "W-5004");
  auto& db = srv.db();
  EXPECT_EQ(db.scalar("SELECT customer_id FROM sales_history WHERE invoice_number = 'W-5004'"),
            "WEB-GUEST");
  EXPECT_EQ(db.rows("SELECT description FROM sales_items WHERE part_number = 'SYS:NOTE'"),
            (std::vector<std::vector<std::optional<std::string>>>{
                {"WEB ORDER BY: Al"}, {"PHONE: 5"}, {"NOTE: Leave it by the barn"}}));
}

// A guest who leaves nothing still orders (the shop page asks for a name and a phone;
// the route keeps taking what older pages send): the note names a guest checkout.
TEST(WebCheckout, AnAnonymousGuestStillOrders) {
  TestServer srv(with_store(seed_store));
  HttpResponse r = checkout(srv, R"({"customer_id":"","customer_name":"","items":)" + kCart + "}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(
      srv.db().rows("SELECT description FROM sales_items WHERE part_number = 'SYS:NOTE'"),
      (std::vector<std::vector<std::optional<std::string>>>{{"WEB ORDER BY: WEB GUEST CHECKOUT"}}));
  EXPECT_EQ(srv.db().scalar("SELECT customer_id FROM sales_history"), "WEB-GUEST");
}

// A customer's order without a typed name: the customer is known, so nothing is missing.
TEST(WebCheckout, CustomerNotesWithoutATypedName) {
  TestServer srv(sessions_off());
  ASSERT_EQ(
      checkout(srv, R"({"customer_id":"C1","customer_name":"","items":)" + kCart + "}").status,
      200);
  auto& db = srv.db();
  EXPECT_EQ(
      db.rows("SELECT description FROM sales_items WHERE part_number = 'SYS:NOTE'"),
      (std::vector<std::vector<std::optional<std::string>>>{{"WEB ORDER BY: WEB GUEST CHECKOUT"}}));
  checkout(srv, R"({"customer_id":"C1","customer_name":"  ","items":)" + kCart + "}");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sales_items WHERE description = 'WEB ORDER BY:   '"),
            "1");
}

// Every amount the checkout writes is in cents, as the counter posts them.
TEST(WebCheckout, AmountsInCents) {
  TestServer srv(with_store([](TestDb& db) {
    seed_store(db);
    db.exec(
        "INSERT INTO parts (part_number, description, trade_price, web_store) "
        "VALUES ('F3', 'FUEL LINE', 3.005, 'Y'), ('O7', 'OIL', 1.1, 'Y')");
  }));
  srv.db().exec("INSERT INTO system_config (key, value) VALUES ('tax_rate', '8.25')");
  ASSERT_EQ(checkout(srv, R"({"customer_name":"Al","customer_phone":"5","items":[)"
                          R"({"part_number":"F3","qty":3},{"part_number":"O7","qty":3}]})")
                .status,
            200);
  auto& db = srv.db();
  // 3 x 3.005 = 9.015 gives 9.02; 3 x 1.1 = 3.3000000000000003 gives 3.3; tax 8.25 % of
  // 12.32 = 1.0164 gives 1.02.
  EXPECT_EQ(db.rows("SELECT subtotal, tax_amount, final_total FROM sales_history"),
            (std::vector<std::vector<std::optional<std::string>>>{{"12.32", "1.02", "13.34"}}));
  EXPECT_EQ(db.rows("SELECT line_total FROM sales_items WHERE part_number != 'SYS:NOTE' "
                    "ORDER BY item_id"),
            (std::vector<std::vector<std::optional<std::string>>>{{"9.02"}, {"3.3"}}));
}

TEST(WebCheckout, RefusalsWriteNothing) {
  TestServer srv(with_store(seed_store));
  struct Case {
    const char* method;
    std::string body;
    int status;
    const char* error;
  } cases[] = {
      {"GET", "", 405, "Method not allowed"},
      {"POST", "nope", 400, "Invalid payload parameters"},
      {"POST", R"({"items":[]})", 400, "Cart is empty"},
      {"POST",
       R"({"customer_name":"G","customer_phone":"5","items":[{"part_number":"NOPE","qty":1}]})",
       400, "Invalid cart item"},
      {"POST",
       R"({"customer_name":"G","customer_phone":"5","items":[{"part_number":"B200","qty":1},{"part_number":"H1","qty":1}]})",
       400, "Invalid cart item"},
      {"POST",
       R"({"customer_name":"G","customer_phone":"5","items":[{"part_number":"B200","qty":0}]})",
       400, "Invalid cart item"},
      {"POST",
       R"({"customer_name":"G","customer_phone":"5","items":[{"part_number":"B200","qty":-1}]})",
       400, "Invalid cart item"},
      {"POST",
       R"({"customer_name":"G","customer_phone":"5","items":[{"part_number":"B200","qty":1e308},{"part_number":"B200","qty":1e308}]})",
       400, "Invalid cart item"},
  };
  for (const Case& c : cases) {
    HttpResponse r = srv.request(c.method, "/api/web/checkout", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, "{\"error\": \"" + std::string(c.error) + "\"}\n") << c.body;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  }
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_history"), "0");
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_items"), "0");
  // A lower-case flag still sells.
  EXPECT_EQ(
      checkout(
          srv,
          R"({"customer_name":"G","customer_phone":"5","items":[{"part_number":"L1","qty":1}]})")
          .status,
      200);
  HttpResponse pre = srv.request("OPTIONS", "/api/web/checkout");
  EXPECT_EQ(pre.header("Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(pre.header("Access-Control-Allow-Headers"),
            "Content-Type, Authorization, Idempotency-Key");
}

TEST(WebCheckout, TokensAndRequiredSessions) {
  TestServer srv(with_store(seed_store));  // required by default
  EXPECT_EQ(checkout(srv, R"({"customer_id":"C1","items":)" + kCart + "}").status, 401);
  EXPECT_EQ(checkout(srv, kGuestCart).status, 200);  // a guest
  const std::string token =
      jstr(parse(srv.post("/api/web/login", R"({"identifier":"c1","pin":"1234"})")).at("token"));
  HttpResponse r = checkout(srv, R"({"customer_id":"OTHER","items":)" + kCart + "}",
                            {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(
      srv.db().scalar("SELECT customer_id FROM sales_history WHERE invoice_number = 'W-5002'"),
      "C1");
}

TEST(WebCheckout, ConcurrentCheckoutsTakeDistinctNumbers) {
  TestServer srv(with_store(seed_store));
  constexpr int kClients = 8;
  std::vector<std::string> ids(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      TestServer& s = srv;
      ids[i] = std::string(parse(checkout(s, kGuestCart)).at("order_id").as_string());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(),
            static_cast<std::size_t>(kClients));
  // Two cart lines and the buyer's name and phone each.
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_items"), std::to_string(kClients * 4));
}

TEST(WebCheckout, IdempotencyKeyPlacesOneOrder) {
  TestServer srv(with_store(seed_store));
  const std::string order =
      R"({"customer_name":"Ann","customer_phone":"555","items":)" + kCart + "}";
  const Headers key{{"Idempotency-Key", "order-1"}};
  const HttpResponse first = checkout(srv, order, key);
  ASSERT_EQ(first.status, 200) << first.body;
  const HttpResponse again = checkout(srv, order, key);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header("Access-Control-Allow-Origin"), "*");
  const HttpResponse other = checkout(srv, kGuestCart, key);
  EXPECT_EQ(other.status, 422);
  EXPECT_EQ(other.body, "{\"error\": \"Idempotency-Key reused with a different request\"}\n");
  EXPECT_EQ(checkout(srv, order, {{"Idempotency-Key", std::string(129, 'k')}}).status, 400);
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_history"), "1");

  // Sent at once under one key, the order is placed once and each gets its number.
  std::vector<HttpResponse> replies(6);
  std::vector<std::thread> threads;
  for (auto& r : replies)
    threads.emplace_back([&] { r = checkout(srv, order, {{"Idempotency-Key", "order-2"}}); });
  for (auto& t : threads) t.join();
  for (const HttpResponse& r : replies)
    EXPECT_EQ(r.body,
              R"({"message":"Order successfully placed.","order_id":"W-5002","success":true})"
              "\n");
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_history"), "2");
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_items"), "8");

  // A page on another origin may send the header.
  const HttpResponse pre = srv.request("OPTIONS", "/api/web/checkout");
  EXPECT_NE(pre.header("Access-Control-Allow-Headers").find("Idempotency-Key"), std::string::npos);
}

// A key answers its own sender only: another customer, or a guest, replaying it is
// refused and places nothing, and learns nothing of the first order.
TEST(WebCheckout, IdempotencyKeysBelongToTheirSender) {
  TestServerOptions options = with_store([](TestDb& db) {
    seed_store(db);
    db.exec("INSERT INTO customers (customer_id, name, web_pin) VALUES ('C2', 'BEN', '5678')");
  });
  TestServer srv(options);
  auto token = [&](const char* id, const char* pin) {
    return jstr(parse(srv.post("/api/web/login",
                               fmt::format(R"({{"identifier":"{}","pin":"{}"}})", id, pin)))
                    .at("token"));
  };
  const std::string order = R"({"items":)" + kCart + "}";
  const HttpResponse first = checkout(
      srv, order, {{"Idempotency-Key", "k-1"}, {"Authorization", "Bearer " + token("C1", "1234")}});
  ASSERT_EQ(first.status, 200) << first.body;
  for (const Headers& other :
       {Headers{{"Idempotency-Key", "k-1"}, {"Authorization", "Bearer " + token("C2", "5678")}},
        Headers{{"Idempotency-Key", "k-1"}}}) {
    const HttpResponse r = checkout(srv, order, other);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, "{\"error\": \"Idempotency-Key already used by another sender\"}\n");
    EXPECT_EQ(r.body.find("W-5001"), std::string::npos);
  }
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_history"), "1");
}

// The checkout counts apart from the catalogue: twenty a client, then 429 with the CORS
// header the shop page needs to read it.
TEST(WebCheckout, LimitedPerClient) {
  TestServer srv(with_store(seed_store));
  const std::string order = R"({"items":)" + kCart + "}";
  for (int i = 0; i < 20; ++i) ASSERT_EQ(checkout(srv, order).status, 200) << i;
  const HttpResponse refused = checkout(srv, order);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, "{\"error\": \"Rate limit exceeded\"}\n");
  EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_history"), "20");
  // Browsing is not held up by the orders, nor the pre-flight.
  EXPECT_EQ(srv.get("/api/web/inventory?q=BLADE").status, 200);
  EXPECT_EQ(srv.request("OPTIONS", "/api/web/checkout").status, 200);
}

TEST(WebCheckout, TaxRateSettingWhenPresent) {
  struct Case {
    const char* setting;  // nullptr: no row
    double tax;           // on 25.50, in cents
  };
  const Case cases[] = {{nullptr, 1.53},
                        {"", 1.53},
                        {"8.25", 2.10},
                        {"0", 0},
                        {"6", 1.53},
                        // stored around the settings route, which refuses it
                        {"abc", 1.53}};
  for (const Case& c : cases) {
    TestServer srv(with_store(seed_store));
    if (c.setting)
      srv.db().exec(std::string("INSERT INTO system_config (key, value) VALUES ('tax_rate', '") +
                    c.setting + "')");
    ASSERT_EQ(checkout(srv, kGuestCart).status, 200);
    const auto row = srv.db().rows("SELECT subtotal, tax_amount, final_total FROM sales_history");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NEAR(std::stod(*row[0][1]), c.tax, 1e-12) << (c.setting ? c.setting : "none");
    EXPECT_NEAR(std::stod(*row[0][2]), 25.5 + c.tax, 1e-12);
  }
}

TEST(WebOrders, DashboardAndCancel) {
  TestServer srv(sessions_off());
  checkout(srv, R"({"customer_id":"C1","customer_name":"Typed Name","items":)" + kCart + "}");
  checkout(srv, R"({"customer_id":"C1","items":)" + kCart + "}");
  auto& db = srv.db();
  // An order whose note is gone shows its customer's name.
  db.exec(
      "DELETE FROM sales_items WHERE description LIKE 'WEB ORDER BY:%' AND sale_id = "
      "(SELECT sale_id FROM sales_history WHERE invoice_number = 'W-5002')");
  HttpResponse list = srv.get("/api/web/orders");
  EXPECT_EQ(list.header("Access-Control-Allow-Origin"), "");
  auto orders = parse(list).as_array();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(jstr(orders[0].at("invoice_number")), "W-5002");
  EXPECT_EQ(jstr(orders[0].at("customer_name")), "ANN");
  EXPECT_EQ(jstr(orders[1].at("customer_name")), "Typed Name");
  EXPECT_EQ(jnum(orders[1].at("final_total")), 27.03);

  struct Case {
    const char* method;
    const char* body;
    int status;
    const char* reply;
  } cases[] = {
      {"GET", "", 405, "{\"error\": \"Method not allowed\"}\n"},
      {"POST", "[", 400, "{\"error\": \"Invalid payload\"}\n"},
      {"POST", R"({"invoice_number":"X-1"})", 400, "{\"error\": \"Invalid order number\"}\n"},
      {"POST", R"({"invoice_number":"w-5002"})", 200, "{\"success\":true}\n"},  // no such order
      {"POST", R"({"invoice_number":"W-9999"})", 200, "{\"success\":true}\n"},
      {"POST", R"({"invoice_number":"W-5002"})", 200, "{\"success\":true}\n"},
  };
  for (const Case& c : cases) {
    HttpResponse r = srv.request(c.method, "/api/web/orders/cancel", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.reply) << c.body;
  }
  orders = parse(srv.get("/api/web/orders")).as_array();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(jstr(orders[0].at("invoice_number")), "W-5001");
  EXPECT_EQ(db.scalar("SELECT status FROM sales_history WHERE invoice_number = 'W-5002'"),
            "CANCELLED");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sales_items"), "5");
}

TEST(WebOrders, CounterRoutesStayBehindTheStoreNetwork) {
  TestServerOptions options = with_store(seed_store);
  options.trusted_networks = {"10.0.0.0/8"};
  TestServer srv(options);
  EXPECT_EQ(srv.get("/api/web/orders").status, 403);
  EXPECT_EQ(srv.post("/api/web/orders/cancel", R"({"invoice_number":"W-1"})").status, 403);
  EXPECT_EQ(srv.get("/api/web/inventory?q=B").status, 200);
  EXPECT_EQ(checkout(srv, kGuestCart).status, 200);
}

TEST(WebOrders, DashboardNewestFirstByTheCalendarWhereTheLimitCuts) {
  TestServer srv;
  ThreeYears orders;
  orders.older = 98;
  orders.status = "PENDING";
  orders.sale_type = "WEB";
  orders.prefix = "W-";
  add_three_years(srv.db(), orders);
  expect_newest_first(srv.get("/api/web/orders").body, orders, 100, "invoice_number", "sale_date");
}

// The pending orders are read newest first from an index that holds only them.
TEST(WebOrders, DashboardWalksThePendingOrdersIndexWithoutSorting) {
  TestServer srv;
  expect_plan(srv.db(), kv::webstore::sql::pending_orders("customer_id"),
              {"SCAN h USING INDEX kv_sales_history_web_pending"},
              {.never = {"TEMP B-TREE"}, .top_level = true});
  expect_plan(srv.db(), kv::webstore::sql::customer_history("C1"),
              {"USING INDEX kv_sales_history_customer_id"});
}

}  // namespace
}  // namespace kv::test::webstore
