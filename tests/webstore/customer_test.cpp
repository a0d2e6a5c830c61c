// Customer login, history and invoice, with and without session tokens.
#include "fixture.hpp"
#include "support/three_years.hpp"

#include <chrono>
#include <string>

namespace kv::test::webstore {
namespace {

void seed_customers(TestDb& db) {
  db.exec(
      "INSERT INTO customers (customer_id, name, phone1, phone2, email, web_pin) VALUES "
      "('C1', 'ANN', '555-0101', NULL, 'ann@example.com', '1234'),"
      "('C2', 'BOB', NULL, '555-0202', NULL, '9999'),"
      "('C3', 'NOPIN', NULL, NULL, NULL, '');"
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "tax_amount, make, model, work_desc, status) VALUES "
      "('SAL-1', '5001', '01/05/2024', 'C1', 106, 6, ' HUSQ ', 'LT', 'BLADES', 'COMPLETED'),"
      "('WEB-1', 'W-5001', '02/01/2024', ' c1', 53, 3, NULL, NULL, NULL, 'CANCELLED'),"
      "('STR-1', 'S-00042', '03/01/2024', 'C1', 10, 0, NULL, NULL, NULL, 'STORED'),"
      "('YTD-2024', 'YTD-INIT', '01/01/2024', 'C1', 1, 0, NULL, NULL, NULL, 'COMPLETED'),"
      "('MNT-1', 'MAINT', '01/02/2024', 'C1', 0, 0, NULL, NULL, NULL, 'COMPLETED'),"
      "('SAL-2', '5002', '01/06/2024', 'C2', 50, 3, NULL, NULL, NULL, 'COMPLETED'),"
      "('SAL-3', '5003', '01/07/2024', 'C1', 80, 0, NULL, NULL, 'LABOUR ONLY', 'COMPLETED');"
      "INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, "
      "line_total) VALUES "
      "('SAL-1', 'B200', 'BLADE', 2, 25, 50),"
      "('SAL-1', 'SYS:LABOR', 'LABOUR', 1, 40, 40),"
      "('SAL-1', 'A100', 'BELT', 1, 10, 10),"
      "('SAL-3', 'SYS:LABOR', 'LABOUR', 1, 80, 80);");
}

HttpResponse login(TestServer& srv, const std::string& id, const std::string& pin) {
  return srv.post("/api/web/login", R"({"identifier":")" + id + R"(","pin":")" + pin + R"("})");
}

TEST(WebLogin, ByIdOrPhoneAndTheSameFailureForEverythingElse) {
  TestServer srv(seeded(seed_customers));
  HttpResponse ok = login(srv, " c1 ", " 1234 ");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "*");
  auto v = parse(ok);
  EXPECT_EQ(boost::json::serialize(v.at("customer")),
            R"({"customer_id":"C1","name":"ANN","email":"ann@example.com"})");
  EXPECT_TRUE(v.at("success").as_bool());
  EXPECT_GE(str(v.at("token")).size(), 32u);
  EXPECT_EQ(login(srv, "555-0202", "9999").status, 200);

  struct Case {
    const char* id;
    const char* pin;
  } failures[] = {{"C1", "9999"}, {"NOBODY", "1234"}, {"C3", ""}, {"", "1234"}};
  for (const Case& c : failures) {
    const auto start = std::chrono::steady_clock::now();
    HttpResponse r = login(srv, c.id, c.pin);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 401) << c.id;
    EXPECT_EQ(r.body, "{\"error\": \"Invalid login credentials\"}\n");
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << c.id;
  }
  EXPECT_TRUE(srv.log_contains(">> WEB LOGIN FAILED: [C1] from [127.0.0.1]"));
  EXPECT_FALSE(srv.log_contains("9999"));
  EXPECT_EQ(srv.post("/api/web/login", "not json").status, 400);
  HttpResponse pre = srv.request("OPTIONS", "/api/web/login");
  EXPECT_EQ(pre.header("Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "Content-Type");
}

TEST(WebLogin, FiveFailuresLockTheIdentifierWhateverThePin) {
  TestServerOptions options = seeded(seed_customers);
  options.trusted_proxies = {"127.0.0.1"};  // each attempt from its own address: no 429
  TestServer srv(options);
  auto attempt = [&](const std::string& pin, int n) {
    return srv.post("/api/web/login", R"({"identifier":"c2","pin":")" + pin + R"("})",
                    {{"X-Forwarded-For", "203.0.113." + std::to_string(n)}});
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("0000", i).status, 401);
  HttpResponse locked = attempt("9999", 10);
  EXPECT_EQ(locked.status, 401);
  EXPECT_EQ(locked.body, "{\"error\": \"Invalid login credentials\"}\n");
  // Another account is not affected.
  EXPECT_EQ(srv.post("/api/web/login", R"({"identifier":"C1","pin":"1234"})").status, 200);
  int lock_lines = 0;
  for (const std::string& line : srv.log_lines())
    lock_lines += line.find("WEB LOGIN LOCKED: [C2]") != std::string::npos;
  EXPECT_EQ(lock_lines, 1);
  EXPECT_TRUE(srv.log_contains(">> WEB LOGIN FAILED: [C2] from [203.0.113.10]"));
}

TEST(WebHistory, PostedAndWebOrdersButNoHeldOpeningOrMaintenance) {
  TestServer srv(seeded(seed_customers));
  HttpResponse r = srv.get("/api/web/customer/history?customer_id=%20c1");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"([{"invoice_number":"W-5001","make":"","model":"","sale_date":"02/01/2024",)"
            R"("total":53,"work_desc":""},)"
            R"({"invoice_number":"5003","make":"","model":"","sale_date":"01/07/2024",)"
            R"("total":80,"work_desc":"LABOUR ONLY"},)"
            R"({"invoice_number":"5001","make":"HUSQ","model":"LT","sale_date":"01/05/2024",)"
            R"("total":106,"work_desc":"BLADES"}])"
            "\n");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(srv.get("/api/web/customer/history?customer_id=%20").status, 400);
}

TEST(WebInvoice, PartLinesAndChargesOfTheCustomersOwnInvoice) {
  TestServer srv(seeded(seed_customers));
  auto v = parse(srv.get("/api/web/customer/invoice?invoice_number=5001&customer_id=c1"));
  EXPECT_EQ(boost::json::serialize(v.at("invoice_details")),
            R"({"invoice_number":"5001","date_created":"01/05/2024","customer_name":"",)"
            R"("make":" HUSQ ","model":"LT","work_desc":"BLADES","final_total":106,)"
            R"("subtotal":60,"labor_amount":40,"delivery_amount":0,"tax_amount":6})");
  EXPECT_EQ(v.at("items").as_array().size(), 2u);

  auto labour_only = parse(srv.get("/api/web/customer/invoice?invoice_number=5003&customer_id=C1"));
  EXPECT_TRUE(labour_only.at("items").is_null());
  EXPECT_EQ(jnum(labour_only.at("invoice_details").at("labor_amount")), 80);

  HttpResponse other = srv.get("/api/web/customer/invoice?invoice_number=5002&customer_id=C1");
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.body, "{\"error\": \"Invoice not found or access denied\"}\n");
  EXPECT_EQ(srv.get("/api/web/customer/invoice?invoice_number=5001").status, 400);
}

TEST(WebSessions, TokensAnswerForTheirOwnCustomerOnly) {
  TestServer srv(seeded(seed_customers));
  const std::string token = str(parse(login(srv, "C1", "1234")).at("token"));
  const Headers bearer = {{"Authorization", "Bearer " + token}};
  // The token wins over the page's id.
  auto mine = parse(srv.get("/api/web/customer/history?customer_id=C2", bearer));
  EXPECT_EQ(mine.as_array().size(), 3u);
  EXPECT_EQ(srv.get("/api/web/customer/invoice?invoice_number=5002&customer_id=C2", bearer).status,
            404);
  EXPECT_EQ(srv.get("/api/web/customer/invoice?invoice_number=5001", bearer).status, 200);
  HttpResponse bad = srv.get("/api/web/customer/history?customer_id=C1",
                             {{"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}});
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(bad.body, "{\"error\": \"Login required\"}\n");
  HttpResponse pre = srv.request("OPTIONS", "/api/web/customer/history", {},
                                 {{"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "Authorization");
}

TEST(WebSessions, RequiredRefusesThePagesId) {
  TestServerOptions options = seeded(seed_customers);
  options.web_sessions_required = true;
  TestServer srv(options);
  EXPECT_FALSE(srv.log_contains("trust the customer id"));
  EXPECT_EQ(srv.get("/api/web/customer/history?customer_id=C1").status, 401);
  EXPECT_EQ(srv.get("/api/web/customer/invoice?invoice_number=5001&customer_id=C1").status, 401);
  const std::string token = str(parse(login(srv, "C1", "1234")).at("token"));
  EXPECT_EQ(srv.get("/api/web/customer/history", {{"Authorization", "Bearer " + token}}).status,
            200);
}

TEST(WebHistory, NewestFirstByTheCalendarWhereTheLimitCuts) {
  TestServer srv;
  ThreeYears rows;
  rows.older = 48;
  add_three_years(srv.db(), rows);
  expect_newest_first(srv.get("/api/web/customer/history?customer_id=C1").body, rows, 50,
                      "invoice_number", "sale_date");
}

}  // namespace
}  // namespace kv::test::webstore
