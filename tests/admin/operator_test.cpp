// Operator sessions: the login's token, its lockout, and the guard of the counter's
// destructive routes.
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {
namespace {

namespace fs = std::filesystem;

TestServerOptions operators(bool required) {
  TestServerOptions o;
  o.operator_id = "KELVANE";
  o.operator_password = "Mower-42";
  o.operator_sessions_required = required;
  o.trusted_proxies = {"127.0.0.1"};  // lets a test speak from several client addresses
  return o;
}

HttpResponse operator_login(TestServer& server, const std::string& id, const std::string& password,
                            const std::string& from = "127.0.0.1") {
  return server.post("/api/login",
                     R"({"operator_id":")" + id + R"(","password":")" + password + R"("})",
                     {{"X-Forwarded-For", from}});
}

std::string token_of(const HttpResponse& r) {
  return std::string(parse(r).at("token").as_string());
}

Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

TEST(OperatorLogin, TheReplyEndsWithARandomToken) {
  TestServer server(operators(false));
  const HttpResponse a = operator_login(server, " kelvane ", "Mower-42");
  const HttpResponse b = operator_login(server, "KELVANE", "Mower-42");
  ASSERT_EQ(a.status, 200);
  const std::string token = token_of(a);
  EXPECT_EQ(a.body, R"({"success":true,"token":")" + token + "\"}\n");
  EXPECT_EQ(token.size(), 64u);  // 256 bits in hex
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, token_of(b));
}

TEST(OperatorLogin, FiveFailuresLockTheIdWithoutLoggingThePassword) {
  TestServer server(operators(false));
  for (int i = 0; i < 5; ++i) {
    const HttpResponse r = operator_login(server, "KELVANE", "guess-" + std::to_string(i),
                                          "192.168.1." + std::to_string(i + 1));
    EXPECT_EQ(r.body, "{\"message\":\"INVALID OPERATOR ID OR PASSWORD.\",\"success\":false}\n");
  }
  // Locked: the right password fails the same way, from any address.
  const HttpResponse locked = operator_login(server, "kelvane", "Mower-42", "192.168.1.50");
  EXPECT_EQ(locked.status, 200);
  EXPECT_EQ(locked.body, "{\"message\":\"INVALID OPERATOR ID OR PASSWORD.\",\"success\":false}\n");
  EXPECT_TRUE(server.log_contains(">> OPERATOR LOGIN FAILED: [KELVANE] from [192.168.1.1]"));
  int locks = 0;
  for (const std::string& line : server.log_lines())
    locks +=
        line.find(">> OPERATOR LOGIN LOCKED: [KELVANE] after 5 failed logins") != std::string::npos;
  EXPECT_EQ(locks, 1);
  EXPECT_FALSE(server.log_contains("guess-"));
  EXPECT_FALSE(server.log_contains("Mower-42"));
  // Another identifier has its own count.
  EXPECT_EQ(parse(operator_login(server, "OTHER", "x")).at("success").as_bool(), false);
  EXPECT_TRUE(server.log_contains(">> OPERATOR LOGIN FAILED: [OTHER]"));

  // An identifier longer than 64 bytes is refused and logged cut.
  const std::string huge(1 << 20, 'Z');
  EXPECT_EQ(parse(operator_login(server, huge, "Mower-42")).at("success").as_bool(), false);
  EXPECT_TRUE(server.log_contains("[" + std::string(64, 'Z') + "]"));
  EXPECT_FALSE(server.log_contains(std::string(65, 'Z')));
}

// One store's worth of rows for every destructive route to act on; the invoice sells the
// part's last unit, so the part may be deleted.
void seed_store(TestServer& server) {
  auto ok = [](const HttpResponse& r) { ASSERT_EQ(r.status, 200) << r.body; };
  ok(server.post("/api/part", R"({"part_number":"P1","description":"BELT","trade_price":10,)"
                              R"("quantity_on_hand":1,"web_store":"Y"})"));
  ok(server.post("/api/customer", R"({"customer_id":"C1","name":"ANN"})"));
  ok(server.post("/api/order/submit", R"({"order_number":"PO1","part_number":"P1","qty":2})"));
  ok(server.post("/api/invoice/psi",
                 R"({"customer_id":"C1","total_amount":10,"items":[{"part_number":"P1",)"
                 R"("description":"BELT","qty":1,"unit_price":10,"line_total":10}]})"));
  ok(server.post("/api/web/checkout",
                 R"({"customer_name":"AL","customer_phone":"555","items":[{"part_number":"P1",)"
                 R"("description":"BELT","qty":1,"unit_price":10}]})"));
}

// Everything a destructive route could change.
std::string store_state(TestServer& server) {
  std::string state;
  for (const char* sql :
       {"SELECT part_number, quantity_on_hand FROM parts ORDER BY 1",
        "SELECT customer_id, ytd_sales FROM customers ORDER BY 1",
        "SELECT po_number FROM purchase_orders ORDER BY 1",
        "SELECT invoice_number, status, final_total FROM sales_history ORDER BY sale_id",
        "SELECT key, value FROM system_config ORDER BY 1"}) {
    for (const auto& row : server.db().rows(sql)) {
      for (const auto& cell : row) state += cell.value_or("NULL") + "|";
      state += "\n";
    }
  }
  return state;
}

// Beside the data root and the web root, inside the test's own directory.
std::string backup_target(const TestServer& server) {
  return (fs::path(server.root()).parent_path() / "backup-target").string();
}

struct Destructive {
  const char* method;
  std::string target;
  std::string body;
};

// The backup first: the restore then reads back what it wrote.
std::vector<Destructive> destructive_calls(const std::string& backup_target) {
  return {
      {"GET", "/api/system/xbu_backup?path=" + backup_target, ""},
      {"GET", "/api/system/xbu_restore?path=" + backup_target, ""},
      {"POST", "/api/cntrl", R"({"company_name":"HACKED"})"},
      {"POST", "/api/bf/init-ytd", R"({"parts_sales":100,"labor":5})"},
      {"GET", "/api/scandb", ""},
      {"DELETE", "/api/part?part_number=P1", ""},
      {"DELETE", "/api/customer?customer_id=C1", ""},
      {"DELETE", "/api/orders?po=PO1", ""},
      {"POST", "/api/invoice/psi",
       R"({"invoice_id":"5001","customer_id":"C1","total_amount":1,"items":[]})"},
      {"POST", "/api/web/orders/cancel", R"({"invoice_number":"W-5001"})"},
  };
}

TEST(OperatorSessions, RequiredRefusesEveryDestructiveRouteWithoutAToken) {
  TestServer server(operators(true));
  seed_store(server);
  const std::string before = store_state(server);
  const std::string target = backup_target(server);
  for (const Destructive& call : destructive_calls(target)) {
    SCOPED_TRACE(call.target);
    for (const Headers& headers :
         {Headers{}, bearer("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
          Headers{{"Authorization", "Basic S0VMVkFORTpNb3dlci00Mg=="}}}) {
      const HttpResponse r = server.request(call.method, call.target, call.body, headers);
      EXPECT_EQ(r.status, 401);
      EXPECT_EQ(r.body, "{\"error\": \"Operator login required\"}\n");
      EXPECT_EQ(r.header("WWW-Authenticate"), "Bearer realm=\"operator\"");
    }
  }
  EXPECT_EQ(store_state(server), before);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(server.log_contains("OPERATOR AUDIT"));

  // Reads, ordinary sales and a held invoice's recall stay open.
  EXPECT_EQ(server.get("/api/part?part_number=P1").status, 200);
  EXPECT_EQ(server.get("/api/cntrl").status, 200);
  EXPECT_EQ(server.post("/api/part", R"({"part_number":"P2","description":"NUT"})").status, 200);
  const HttpResponse held =
      server.post("/api/invoice/psi", R"({"status":"STORED","total_amount":1,"items":[]})");
  ASSERT_EQ(held.status, 200);
  const std::string number(parse(held).at("invoice_id").as_string());
  EXPECT_EQ(server
                .post("/api/invoice/psi",
                      R"({"invoice_id":")" + number + R"(","total_amount":1,"items":[]})")
                .status,
            200);
}

TEST(OperatorSessions, RequiredServesEveryDestructiveRouteWithAToken) {
  TestServer server(operators(true));
  seed_store(server);
  const std::string token = token_of(operator_login(server, "KELVANE", "Mower-42"));
  const std::string target = backup_target(server);
  for (const Destructive& call : destructive_calls(target)) {
    SCOPED_TRACE(call.target);
    const HttpResponse r = server.request(call.method, call.target, call.body, bearer(token));
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string path = call.target.substr(0, call.target.find('?'));
    EXPECT_TRUE(server.log_contains(">> OPERATOR AUDIT: [KELVANE] executed [" +
                                    std::string(call.method) + "] " + path + " from [127.0.0.1]"));
  }
  EXPECT_TRUE(fs::exists(target + "/PRM/KELVANE.db"));
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM parts WHERE part_number = 'P1'"), "0");
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM customers WHERE customer_id = 'C1'"), "0");
  EXPECT_EQ(server.db().scalar("SELECT status FROM sales_history WHERE invoice_number = 'W-5001'"),
            "CANCELLED");
  EXPECT_EQ(server.db().scalar("SELECT value FROM system_config WHERE key = 'company_name'"),
            "HACKED");
  fs::remove_all(target);
}

TEST(OperatorSessions, LogoutEndsTheToken) {
  TestServer server(operators(true));
  const std::string token = token_of(operator_login(server, "KELVANE", "Mower-42"));
  EXPECT_EQ(server.get("/api/scandb", bearer(token)).status, 200);
  const HttpResponse out = server.request("DELETE", "/api/login", {}, bearer(token));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "{\"success\":true}\n");
  EXPECT_EQ(server.get("/api/scandb", bearer(token)).status, 401);
}

TEST(OperatorSessions, OffAuditsEachDestructiveCallWithNoSession) {
  TestServer server(operators(false));
  EXPECT_TRUE(server.log_contains("KELVANE_OPERATOR_SESSIONS is off"));
  seed_store(server);
  EXPECT_EQ(
      server.request("DELETE", "/api/part?part_number=P1", {}, {{"X-Forwarded-For", "192.168.7.9"}})
          .status,
      200);
  EXPECT_TRUE(server.log_contains(
      ">> OPERATOR AUDIT: [no session] executed [DELETE] /api/part from [192.168.7.9]"));
  // A live token still names its operator.
  const std::string token = token_of(operator_login(server, "KELVANE", "Mower-42"));
  EXPECT_EQ(server.get("/api/scandb", bearer(token)).status, 200);
  EXPECT_TRUE(server.log_contains(">> OPERATOR AUDIT: [KELVANE] executed [GET] /api/scandb"));
  // Reads are not audited.
  server.get("/api/part?part_number=P1");
  EXPECT_FALSE(server.log_contains("executed [GET] /api/part "));
}

}  // namespace
}  // namespace kv::test
