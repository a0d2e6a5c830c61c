// Customer login, history and invoice, with and without session tokens.
#include "fixture.hpp"
#include "support/three_years.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
  TestServer srv(with_store(seed_customers));
  HttpResponse ok = login(srv, " c1 ", " 1234 ");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "*");
  auto v = parse(ok);
  EXPECT_EQ(boost::json::serialize(v.at("customer")),
            R"({"customer_id":"C1","name":"ANN","email":"ann@example.com"})");
  EXPECT_TRUE(v.at("success").as_bool());
  EXPECT_GE(jstr(v.at("token")).size(), 32u);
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
  TestServerOptions options = with_store(seed_customers);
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

// With sessions off the customer routes answer for the customer id the page sends.
TestServerOptions sessions_off() {
  TestServerOptions options = with_store(seed_customers);
  options.web_sessions_required = false;
  return options;
}

TEST(WebHistory, PostedAndWebOrdersButNoHeldOpeningOrMaintenance) {
  TestServer srv(sessions_off());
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
  TestServer srv(sessions_off());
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

TEST(WebSessions, TokensAnswerForTheirOwnCustomerOnlyAlsoWhenOff) {
  TestServer srv(sessions_off());
  const std::string token = jstr(parse(login(srv, "C1", "1234")).at("token"));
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

TEST(WebSessions, RequiredByDefault) {
  TestServer srv(with_store(seed_customers));
  EXPECT_FALSE(srv.log_contains("KELVANE_WEB_SESSIONS is off"));
  const char* targets[] = {
      "/api/web/customer/history?customer_id=C1",
      "/api/web/customer/invoice?invoice_number=5001&customer_id=C1",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    HttpResponse refused = srv.get(target);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "{\"error\": \"Login required\"}\n");
    EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "*");
  }

  const std::string ann = jstr(parse(login(srv, "C1", "1234")).at("token"));
  const std::string bob = jstr(parse(login(srv, "555-0202", "9999")).at("token"));
  auto as = [](const std::string& token) { return Headers{{"Authorization", "Bearer " + token}}; };
  HttpResponse history = srv.get("/api/web/customer/history", as(ann));
  ASSERT_EQ(history.status, 200);
  EXPECT_EQ(parse(history).as_array().size(), 3u);
  EXPECT_EQ(srv.get("/api/web/customer/invoice?invoice_number=5001", as(ann)).status, 200);
  // Another customer's token answers for that customer only: Ann's invoice is not Bob's.
  EXPECT_EQ(srv.get("/api/web/customer/invoice?invoice_number=5001&customer_id=C1", as(bob)).status,
            404);
  auto bobs = parse(srv.get("/api/web/customer/history?customer_id=C1", as(bob))).as_array();
  ASSERT_EQ(bobs.size(), 1u);
  EXPECT_EQ(jstr(bobs[0].at("invoice_number")), "5002");
}

TEST(WebSessions, OffKeepsTheOldRepliesAndSaysWhatItExposes) {
  TestServer srv(sessions_off());
  EXPECT_TRUE(srv.log_contains(
      "KELVANE_WEB_SESSIONS is off: the web store's customer routes trust the customer id the "
      "page sends, so anyone who knows or guesses a customer id can read that customer's "
      "invoice history and invoices and order in that customer's name"));
  EXPECT_EQ(srv.get("/api/web/customer/history?customer_id=C2").body,
            R"([{"invoice_number":"5002","make":"","model":"","sale_date":"01/06/2024",)"
            R"("total":50,"work_desc":""}])"
            "\n");
}

TEST(WebLogin, TheLockoutBelongsToTheAccountWhicheverIdentifierWasUsed) {
  TestServerOptions options = with_store(seed_customers);
  options.trusted_proxies = {"127.0.0.1"};  // each attempt from its own address: no 429
  TestServer srv(options);
  int n = 0;
  auto attempt = [&](const std::string& id, const std::string& pin) {
    return srv.post("/api/web/login", R"({"identifier":")" + id + R"(","pin":")" + pin + R"("})",
                    {{"X-Forwarded-For", "203.0.113." + std::to_string(++n)}});
  };
  // Bob's id and his phone: five tries between them.
  for (const char* id : {"C2", "555-0202", "c2", "555-0202", "C2"})
    EXPECT_EQ(attempt(id, "0000").status, 401) << id;
  EXPECT_EQ(attempt("555-0202", "9999").status, 401);
  EXPECT_EQ(attempt("C2", "9999").status, 401);
  EXPECT_EQ(attempt("C1", "1234").status, 200);
}

TEST(WebLogin, ABurstOfTwelveGetsFiveTries) {
  TestServer srv(with_store(seed_customers));
  std::vector<std::thread> burst;
  std::atomic<int> refused = 0;
  for (int i = 0; i < 12; ++i) {
    burst.emplace_back([&, i] {
      HttpResponse r = srv.post(
          "/api/web/login", R"({"identifier":"C1","pin":")" + std::to_string(1000 + i) + R"("})");
      if (r.status == 401) ++refused;
    });
  }
  for (std::thread& t : burst) t.join();
  EXPECT_EQ(refused, 12);
  int locks = 0;
  for (const std::string& line : srv.log_lines())
    locks += line.find("WEB LOGIN LOCKED: [C1]") != std::string::npos;
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(login(srv, "C1", "1234").status, 401);
}

TEST(WebLogin, IdentifiersLongerThan64BytesAreRefusedUnreadAndLoggedCut) {
  const std::string id64(64, 'K');
  const std::string id65(65, 'L');
  TestServer srv(with_store([&](TestDb& db) {
    db.exec("INSERT INTO customers (customer_id, name, web_pin) VALUES ('" + id64 +
            "', 'LONG', '1234'), ('" + id65 + "', 'LONGER', '1234')");
  }));
  EXPECT_EQ(login(srv, id64, "1234").status, 200);
  EXPECT_EQ(login(srv, id65, "1234").status, 401);
  const std::string huge(4 << 20, 'H');
  EXPECT_EQ(login(srv, huge, "1234").status, 401);
  EXPECT_TRUE(srv.log_contains(">> WEB LOGIN FAILED: [" + std::string(64, 'L') + "] from"));
  EXPECT_TRUE(srv.log_contains(">> WEB LOGIN FAILED: [" + std::string(64, 'H') + "] from"));
  EXPECT_FALSE(srv.log_contains(std::string(65, 'H')));
}

TEST(WebPin, ANumberIsStoredAsItsDigitsAndLoginComparesText) {
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    // An older system's PIN column has no declared type and holds integers.
    db.exec(
        "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, phone1 TEXT, "
        "phone2 TEXT, email TEXT, web_pin);"
        "INSERT INTO customers (customer_id, name, web_pin) VALUES ('C9', 'OLD', 4321), "
        "('C7', 'OLDER', 1122.0);");
  };
  TestServer srv(options);
  ASSERT_EQ(srv.db().scalar("SELECT typeof(web_pin) FROM customers WHERE customer_id = 'C9'"),
            "integer");
  EXPECT_EQ(login(srv, "C9", "4321").status, 200);
  // A PIN kept as a whole REAL logs in with its digits.
  ASSERT_EQ(srv.db().scalar("SELECT typeof(web_pin) FROM customers WHERE customer_id = 'C7'"),
            "real");
  EXPECT_EQ(login(srv, "C7", "1122").status, 200);

  struct Case {
    const char* pin;
    int status;
    const char* stored;
  } cases[] = {{"1122", 200, "1122"},
               {"1122.0", 200, "1122"},
               {"\"0042\"", 200, "0042"},
               {"11.5", 400, "0042"},
               {"-7", 400, "0042"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin);
    HttpResponse r =
        srv.post("/api/customer",
                 std::string(R"({"customer_id":"C8","name":"NEW","web_pin":)") + c.pin + "}");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "{\"error\": \"Invalid request\"}\n");
    }
    EXPECT_EQ(srv.db().scalar("SELECT web_pin FROM customers WHERE customer_id = 'C8'"), c.stored);
    if (c.status == 200) {
      EXPECT_EQ(login(srv, "C8", c.stored).status, 200);
    }
  }
}

TEST(WebHistory, NewestFirstByTheCalendarWhereTheLimitCuts) {
  TestServerOptions options;
  options.web_sessions_required = false;  // the order is the point here, not the token
  TestServer srv(options);
  ThreeYears rows;
  rows.older = 48;
  add_three_years(srv.db(), rows);
  expect_newest_first(srv.get("/api/web/customer/history?customer_id=C1").body, rows, 50,
                      "invoice_number", "sale_date");
}

}  // namespace
}  // namespace kv::test::webstore
