// Operator sessions: the login's token, its lockout, and the guard of the counter's
// writes.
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

// One store's worth of rows for every guarded route to act on, written with `headers`
// (the operator's token when sessions are required; the sale and the web checkout go
// without); the invoice sells the part's last unit, so the part may be deleted. The id of
// a closed pickup ticket.
std::string seed_store(TestServer& server, const Headers& headers = {}) {
  auto ok = [&](const char* target, const std::string& body, const Headers& with = {}) {
    const HttpResponse r = server.post(target, body, with);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return r;
  };
  ok("/api/part",
     R"({"part_number":"P1","description":"BELT","trade_price":10,)"
     R"("quantity_on_hand":1,"web_store":"Y"})",
     headers);
  ok("/api/customer", R"({"customer_id":"C1","name":"ANN"})", headers);
  ok("/api/order/submit", R"({"order_number":"PO1","part_number":"P1","qty":2})", headers);
  ok("/api/invoice/psi", R"({"customer_id":"C1","total_amount":10,"items":[{"part_number":"P1",)"
                         R"("description":"BELT","qty":1,"unit_price":10,"line_total":10}]})");
  ok("/api/web/checkout",
     R"({"items":[{"part_number":"P1","description":"BELT","qty":1,"unit_price":10}]})");
  const HttpResponse ticket =
      ok("/api/pd/submit", R"({"customer_name":"ANN","make":"MTD"})", headers);
  const std::string id(parse(ticket).at("ticket_id").as_string());
  ok("/api/pd/update", R"({"ticket_id":")" + id + R"(","status":"CLOSED"})", headers);
  return id;
}

// Every row of every table.
std::string store_state(TestServer& server) {
  std::string state;
  for (const auto& table : server.db().rows(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
           "ORDER BY name")) {
    state += "== " + table[0].value_or("") + "\n";
    for (const auto& row : server.db().rows("SELECT * FROM \"" + table[0].value_or("") + "\"")) {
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

struct Guarded {
  const char* method;
  std::string target;
  std::string body;
};

// Every counter write but the sale, and the routes that copy or expose the database. The
// backup first: the restore then reads back what it wrote; the ticket is deleted while it
// is closed.
std::vector<Guarded> guarded_calls(const std::string& backup_target, const std::string& ticket) {
  return {
      {"GET", "/api/system/xbu_backup?path=" + backup_target, ""},
      {"GET", "/api/system/xbu_restore?path=" + backup_target, ""},
      {"POST", "/api/cntrl", R"({"company_name":"HACKED"})"},
      {"POST", "/api/bf/init-ytd", R"({"parts_sales":100,"labor":5})"},
      {"GET", "/api/scandb", ""},
      {"DELETE", "/api/part?part_number=P1", ""},
      {"POST", "/api/part", R"({"part_number":"P1","description":"BELT","trade_price":0.01})"},
      {"DELETE", "/api/customer?customer_id=C1", ""},
      {"POST", "/api/customer", R"({"customer_id":"C1","name":"ANN","web_pin":"1234"})"},
      {"POST", "/api/pi", R"({"part_number":"P1","quantity_on_hand":"50","bin_location":"B9"})"},
      {"DELETE", "/api/orders?po=PO1", ""},
      {"POST", "/api/order/submit", R"({"order_number":"PO2","part_number":"P1","qty":3})"},
      {"POST", "/api/inventory/receive",
       R"({"po_number":"PO2","part_number":"P1","qty_received":3})"},
      {"DELETE", "/api/pd/delete?ticket_id=" + ticket, ""},
      {"POST", "/api/pd/submit", R"({"customer_name":"BOB","make":"MTD"})"},
      {"POST", "/api/pd/update", R"({"ticket_id":")" + ticket + R"(","status":"OPEN"})"},
      {"POST", "/api/invoice/void", R"({"invoice_number":"5001","reason":"WRONG PART"})"},
      {"POST", "/api/invoice/psi",
       R"({"invoice_id":"5001","customer_id":"C1","total_amount":1,"items":[]})"},
      {"POST", "/api/web/orders/cancel", R"({"invoice_number":"W-5001"})"},
  };
}

std::size_t lines_with(const TestServer& server, std::string_view text) {
  std::size_t n = 0;
  for (const std::string& line : server.log_lines()) n += line.find(text) != std::string::npos;
  return n;
}

TEST(OperatorSessions, RequiredRefusesEveryGuardedCallWithoutAToken) {
  TestServer server(operators(true));
  const std::string ticket =
      seed_store(server, bearer(token_of(operator_login(server, "KELVANE", "Mower-42"))));
  const std::string before = store_state(server);
  const std::size_t audited = lines_with(server, "OPERATOR AUDIT");
  const std::string target = backup_target(server);
  for (const Guarded& call : guarded_calls(target, ticket)) {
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
  EXPECT_EQ(lines_with(server, "OPERATOR AUDIT"), audited);

  // Reads, sales, storing and a held invoice's recall stay open.
  EXPECT_EQ(server.get("/api/part?part_number=P1").status, 200);
  EXPECT_EQ(server.get("/api/cntrl").status, 200);
  EXPECT_EQ(server.get("/api/pd/list").status, 200);
  const HttpResponse sale = server.post(
      "/api/invoice/psi", R"({"customer_id":"C1","total_amount":5,"items":[{"part_number":"P1",)"
                          R"("description":"BELT","qty":1,"unit_price":5,"line_total":5}]})");
  ASSERT_EQ(sale.status, 200);
  const std::string posted(parse(sale).at("invoice_id").as_string());
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM sales_history WHERE invoice_number = '" +
                               posted + "'"),
            "1");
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

TEST(OperatorSessions, RequiredServesEveryGuardedCallWithAToken) {
  TestServer server(operators(true));
  const std::string token = token_of(operator_login(server, "KELVANE", "Mower-42"));
  const std::string ticket = seed_store(server, bearer(token));
  const std::string target = backup_target(server);
  for (const Guarded& call : guarded_calls(target, ticket)) {
    SCOPED_TRACE(call.target);
    const HttpResponse r = server.request(call.method, call.target, call.body, bearer(token));
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string path = call.target.substr(0, call.target.find('?'));
    EXPECT_TRUE(server.log_contains(">> OPERATOR AUDIT: [KELVANE] executed [" +
                                    std::string(call.method) + "] " + path + " from [127.0.0.1]"));
  }
  EXPECT_TRUE(fs::exists(target + "/PRM/KELVANE.db"));
  EXPECT_EQ(server.db().scalar("SELECT trade_price FROM parts WHERE part_number = 'P1'"), "0.01");
  EXPECT_EQ(server.db().scalar("SELECT web_pin FROM customers WHERE customer_id = 'C1'"), "1234");
  // The new ticket may take the deleted one's clock number: told apart by its customer.
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM pd_tickets WHERE customer_name = 'ANN'"), "0");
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
