// Clerk accounts: their hashed PINs, the login, the roles on the counter's routes, the
// sign-in every counter write needs once clerks exist, and the lockout a manager lifts.
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <boost/json.hpp>

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace kv::test {
namespace {

// The exact reply every refused login gets: status 200, not 401, and one body for a wrong PIN, an
// unknown id, a plain-text secret, an empty PIN and a locked account, as the tests below check;
// the trailing newline is part of every compared body.
const std::string kInvalid =
    "{\"message\":\"INVALID OPERATOR ID OR PASSWORD.\",\"success\":false}\n";

// The configured operator KELVANE with password Mower-42 signs in as a manager before any clerk
// exists, so Store and several tests start from these options to have a first manager.
TestServerOptions store_options() {
  TestServerOptions o;
  o.operator_id = "KELVANE";
  o.operator_password = "Mower-42";
  o.trusted_proxies = {"127.0.0.1"};  // lets a test speak from several client addresses
  return o;
}

// The JSON is built by plain concatenation with no escaping, so an id or PIN holding a quote or
// backslash would yield a malformed body; every value passed here is plain.
HttpResponse login(TestServer& server, const std::string& id, const std::string& pin) {
  return server.post("/api/login",
                     R"({"operator_id":")" + id + R"(","password":")" + pin + R"("})");
}

Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// On a failed login the EXPECTs record the failure and empty Headers come back, so later calls run
// unauthenticated and fail visibly instead of throwing from at() on a missing token.
Headers signed_in(TestServer& server, const std::string& id, const std::string& pin) {
  const HttpResponse r = login(server, id, pin);
  EXPECT_EQ(r.status, 200);
  const auto reply = object_of(r);
  EXPECT_TRUE(reply.contains("token")) << r.body;
  return reply.contains("token") ? bearer(jstr(reply.at("token"))) : Headers{};
}

// Adds a clerk named "Name of <ID>"; the ID is stored upper-cased.
void add_clerk(TestServer& server, const Headers& manager, const std::string& id,
               const std::string& role, const std::string& pin) {
  // The expected name and reply both use the upper-cased id, e.g. "jd" becomes "JD", so the
  // comparison below matches what the server stores.
  std::string upper = id;
  // The cast to unsigned char keeps std::toupper defined for chars with the high bit set, which
  // would otherwise reach it as negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const HttpResponse r = server.post("/api/clerks",
                                     R"({"id":")" + id + R"(","name":"Name of )" + upper +
                                         R"(","role":")" + role + R"(","pin":")" + pin + R"("})",
                                     manager);
  // ASSERT_EQ returns from the enclosing function on failure, which is why add_clerk returns void;
  // the reply check after it is skipped when the status is wrong.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"id\":\"" + upper + "\",\"success\":true}\n");
}

// A store with the configured operator, a clerk JD and a manager MG, a part, a customer,
// a purchase order, a pickup ticket and one posted invoice (5001). The pickup ticket's id.
struct Store {
  // Members initialize in declaration order, so server must stay above boss: boss signs in on this
  // server while Store is being built.
  TestServer server{store_options()};
  // Bearer headers of the configured operator, taken before any clerk exists; they carry the
  // manager role every setup write below needs.
  Headers boss = signed_in(server, "KELVANE", "Mower-42");
  // Filled by the constructor from the pickup ticket's reply, so the manager-only delete call can
  // name a real ticket.
  std::string ticket;

  // The clerks go in first, so every later setup write already needs a signed-in manager and is
  // sent with boss; the part precedes the purchase order and the invoice that name P1, and the
  // customer precedes the invoice that names C1.
  Store() {
    add_clerk(server, boss, "jd", "clerk", "2468");
    add_clerk(server, boss, "MG", "manager", "1357");
    for (const auto& [target, body] : std::vector<std::pair<std::string, std::string>>{
             {"/api/part", R"({"part_number":"P1","description":"BELT","trade_price":10,)"
                           R"("quantity_on_hand":5})"},
             {"/api/customer", R"({"customer_id":"C1","name":"ANN"})"},
             {"/api/order/submit", R"({"order_number":"PO1","part_number":"P1","qty":2})"},
             {"/api/invoice/psi", R"({"customer_id":"C1","total_amount":10,"items":[)"
                                  R"({"part_number":"P1","description":"BELT","qty":1,)"
                                  R"("unit_price":10,"line_total":10}]})"}}) {
      // Each setup write is checked but not asserted, so one failure is reported with its target
      // and the rest of the setup still runs.
      const HttpResponse r = server.post(target, body, boss);
      EXPECT_EQ(r.status, 200) << target << " " << r.body;
    }
    // The ticket id is read from the reply because the test cannot know it in advance.
    const HttpResponse t = server.post("/api/pd/submit", R"({"customer_name":"ANN"})", boss);
    ticket = jstr(object_of(t).at("ticket_id"));
  }

  // Every row of the tables a refused call could have touched.
  std::string state() {
    // One snapshot string per call: each table's name, then every row as its cells joined by "|",
    // with SQL NULL written as NULL. Two snapshots compared as strings show whether any refused
    // call changed any row.
    std::string out;
    for (const char* table : {"parts", "customers", "sales_history", "sales_items",
                              "purchase_orders", "pd_tickets", "system_config", "kv_clerks"}) {
      out += std::string("== ") + table + "\n";
      for (const auto& row : server.db().rows(std::string("SELECT * FROM ") + table)) {
        for (const auto& cell : row) out += cell.value_or("NULL") + "|";
        out += "\n";
      }
    }
    return out;
  }
};

TEST(ClerkSecrets, StoredOnlyAsASaltedArgon2idHash) {
  Store store;
  // AB gets the same PIN as JD, so their two stored secrets can only differ through the salt.
  add_clerk(store.server, store.boss, "AB", "clerk", "2468");  // JD's PIN too
  const auto rows = store.server.db().rows("SELECT id, secret FROM kv_clerks ORDER BY id");
  // Three rows: AB, JD and MG; the configured operator is not stored in kv_clerks.
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    const std::string secret = row[1].value_or("");
    SCOPED_TRACE(*row[0]);
    // "$argon2id$" is the prefix of an Argon2id hash in its encoded string form, which also
    // carries the salt and the cost limits.
    EXPECT_TRUE(secret.starts_with("$argon2id$")) << secret;
    // Neither test PIN may appear anywhere in any stored secret.
    for (const char* pin : {"2468", "1357"}) EXPECT_EQ(secret.find(pin), std::string::npos);
  }
  // With ORDER BY id, row 0 is AB and row 1 is JD: one PIN, yet two different secrets.
  EXPECT_NE(rows[0][1], rows[1][1]);  // AB and JD: one PIN, two salts
  // Neither the list nor the log shows a secret.
  const HttpResponse list = store.server.get("/api/clerks", store.boss);
  EXPECT_EQ(list.body.find("argon2"), std::string::npos);
  EXPECT_EQ(list.body.find("secret"), std::string::npos);
  // The PIN must not reach the server log either.
  EXPECT_FALSE(store.server.log_contains("2468"));
}

TEST(ClerkSecrets, TheLoginChecksWithTheLibrarysVerify) {
  // A hash the server never made, with other limits than its own: only the library's
  // verify, which reads the limits and salt from the stored text, accepts it.
  std::array<char, crypto_pwhash_STRBYTES> hash{};
  // sodium_init returns 0 on first success and 1 if already initialized, -1 on failure; libsodium
  // must be initialized before crypto_pwhash_str.
  ASSERT_EQ(sodium_init() >= 0, true);
  const std::string pin = "9753";
  // crypto_pwhash_str writes a NUL-terminated encoded hash that fits in crypto_pwhash_STRBYTES and
  // returns 0 on success; the minimum limits differ from any the server would pick for itself.
  ASSERT_EQ(crypto_pwhash_str(hash.data(), pin.data(), pin.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  // The seed builds kv_clerks by hand and stores the hash made above, so the only way ZED can log
  // in is by a verify that reads its limits and salt from the stored text.
  TestServer server(seeded([&](TestDb& db) {
    db.exec(
        "CREATE TABLE kv_clerks (id TEXT PRIMARY KEY, name TEXT NOT NULL, role TEXT NOT NULL, "
        "secret TEXT NOT NULL, active INTEGER NOT NULL DEFAULT 1, created TEXT NOT NULL "
        "DEFAULT '', changed TEXT NOT NULL DEFAULT '')");
    db.exec("INSERT INTO kv_clerks (id, name, role, secret) VALUES ('ZED', 'Zed', 'clerk', '" +
            std::string(hash.data()) + "')");
    // A stored secret that is the PIN itself is no hash: it never logs in.
    db.exec(
        "INSERT INTO kv_clerks (id, name, role, secret) VALUES ('PLAIN', 'P', 'clerk', "
        "'9753')");
  }));
  // Padded input still logs in: the id " zed " matches ZED and the PIN " 9753 " matches 9753, so
  // the login trims both and upper-cases the id.
  EXPECT_EQ(login(server, " zed ", " 9753 ").status, 200);
  EXPECT_TRUE(object_of(login(server, "ZED", "9753")).contains("token"));
  // Each case fails with the same 200 reply: one digit off, a truncated PIN, a plain-text stored
  // secret, an unknown id, and an empty PIN.
  for (const auto& [id, pin] : std::vector<std::pair<std::string, std::string>>{
           {"ZED", "9754"}, {"ZED", "975"}, {"PLAIN", "9753"}, {"NOBODY", "9753"}, {"ZED", ""}}) {
    SCOPED_TRACE(id + "/" + pin);
    const HttpResponse r = login(server, id, pin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kInvalid);
  }
}

TEST(ClerkLogin, TheOperatorLoginAcceptsActiveClerksAndReportsWhoIsSignedIn) {
  Store store;
  const Headers jd = signed_in(store.server, "JD", "2468");
  // /api/clerks/me reports who holds the token; "clerks":true says clerk accounts exist, and test
  // RefusesWhatWouldBreakTheAccounts shows it false when none do.
  EXPECT_EQ(store.server.get("/api/clerks/me", jd).body,
            "{\"clerks\":true,\"id\":\"JD\",\"name\":\"Name of JD\",\"role\":\"clerk\"}\n");
  // The configured operator is reported with the name Operator and the manager role, although it
  // has no kv_clerks row.
  EXPECT_EQ(store.server.get("/api/clerks/me", store.boss).body,
            "{\"clerks\":true,\"id\":\"KELVANE\",\"name\":\"Operator\",\"role\":\"manager\"}\n");
  // Without a token the reply still describes the store, with empty id, name and role.
  EXPECT_EQ(store.server.get("/api/clerks/me").body,
            "{\"clerks\":true,\"id\":\"\",\"name\":\"\",\"role\":\"\"}\n");
  // JD with MG's PIN fails: a PIN is checked only against the hash of the id it is given with.
  EXPECT_EQ(login(store.server, "JD", "1357").body, kInvalid);  // MG's PIN

  // Deactivated: the open session ends, the PIN no longer logs in, the row stays.
  ASSERT_EQ(
      store.server.post("/api/clerks/update", R"({"id":"jd","active":false})", store.boss).body,
      "{\"id\":\"JD\",\"success\":true}\n");
  // JD's token from before the deactivation now gets 401: the open session ended with the account.
  EXPECT_EQ(store.server.post("/api/customer", R"({"customer_id":"C9","name":"X"})", jd).status,
            401);
  EXPECT_EQ(login(store.server, "JD", "2468").body, kInvalid);
  // Deactivation only sets active to 0 and leaves the row in place.
  EXPECT_EQ(store.server.db().scalar("SELECT active FROM kv_clerks WHERE id = 'JD'"), "0");
  // The refused write left no customer C9 behind.
  EXPECT_EQ(store.server.db().scalar("SELECT COUNT(*) FROM customers WHERE customer_id = 'C9'"),
            "0");
  // The list holds JD and MG only, with JD first, and shows JD as inactive.
  const auto listed = parse(store.server.get("/api/clerks", store.boss)).as_array();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("id"), "JD");
  EXPECT_EQ(listed[0].at("active"), false);

  // A PIN reset and reactivation let the clerk back in with the new PIN only.
  ASSERT_EQ(store.server
                .post("/api/clerks/update", R"({"id":"JD","active":true,"pin":"8642"})", store.boss)
                .status,
            200);
  // After the reset the old PIN 2468 no longer logs in.
  EXPECT_EQ(login(store.server, "JD", "2468").body, kInvalid);
  // signed_in itself checks that the new PIN 8642 yields a token.
  signed_in(store.server, "JD", "8642");
}

TEST(ClerkLogin, AManagerUnlocksALockedOutClerkAtOnce) {
  Store store;
  // Five wrong PINs, "0000" to "0004", each get the plain refusal.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(login(store.server, "MG", "000" + std::to_string(i)).body, kInvalid);
  // The right PIN now fails as well, with the same body, because MG is locked out.
  EXPECT_EQ(login(store.server, "MG", "1357").body, kInvalid);  // locked
  EXPECT_TRUE(store.server.log_contains(">> OPERATOR LOGIN LOCKED: [MG] after 5 failed logins"));

  const Headers jd = signed_in(store.server, "JD", "2468");
  // A plain clerk may not unlock anyone: 403, and MG stays locked, as the next line shows.
  EXPECT_EQ(store.server.post("/api/clerks/unlock", R"({"id":"MG"})", jd).status, 403);
  EXPECT_EQ(login(store.server, "MG", "1357").body, kInvalid);
  // Unlocking an unknown id is a 404, not a silent success.
  EXPECT_EQ(store.server.post("/api/clerks/unlock", R"({"id":"NOBODY"})", store.boss).status, 404);
  // The lower-case "mg" matches MG, just as ids match elsewhere.
  const HttpResponse unlocked =
      store.server.post("/api/clerks/unlock", R"({"id":"mg"})", store.boss);
  EXPECT_EQ(unlocked.body, "{\"success\":true}\n");
  // The right PIN works at once after the unlock, without waiting for the lockout to run out.
  signed_in(store.server, "MG", "1357");
}

// One request for the table-driven loops below: HTTP method, target with any query string, and
// body, which is empty for GET and DELETE.
struct Call {
  const char* method;
  std::string target;
  std::string body;
};

TEST(ClerkRoles, EachManagerActionIsRefusedToAClerkWritingNothing) {
  Store store;
  // Reposting invoice 5001 with its invoice_id edits a posted invoice and is manager-only, while
  // the new invoices in the second loop are allowed to a clerk.
  const std::vector<Call> manager_only = {
      {"POST", "/api/cntrl", R"({"company_name":"HACKED"})"},
      {"POST", "/api/bf/init-ytd", R"({"parts_sales":100,"labor":5})"},
      {"GET", "/api/system/xbu_restore?path=/nowhere", ""},
      {"DELETE", "/api/part?part_number=P1", ""},
      {"DELETE", "/api/customer?customer_id=C1", ""},
      {"DELETE", "/api/orders?po=PO1", ""},
      {"DELETE", "/api/pd/delete?ticket_id=" + store.ticket, ""},
      {"POST", "/api/invoice/psi",
       R"({"invoice_id":"5001","customer_id":"C1","total_amount":1,"items":[]})"},
      {"GET", "/api/clerks", ""},
      {"POST", "/api/clerks", R"({"id":"X1","name":"X","role":"manager","pin":"1111"})"},
      {"POST", "/api/clerks/update", R"({"id":"JD","role":"manager"})"},
      {"POST", "/api/clerks/unlock", R"({"id":"JD"})"},
  };
  // JD signs in before the snapshot, so whatever the login itself records is already in the before
  // state.
  const Headers jd = signed_in(store.server, "JD", "2468");
  const std::string before = store.state();
  for (const Call& call : manager_only) {
    SCOPED_TRACE(call.target);
    const HttpResponse r = store.server.request(call.method, call.target, call.body, jd);
    // Every refusal has the same status and body, checked per target through SCOPED_TRACE.
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "{\"error\": \"Manager role required\"}\n");
  }
  // Not one row in any watched table changed after all twelve refused calls.
  EXPECT_EQ(store.state(), before);

  // A clerk sells, saves records, counts and books tickets.
  for (const Call& call : std::vector<Call>{
           {"POST", "/api/invoice/psi", R"({"customer_id":"C1","total_amount":10,"items":[]})"},
           {"POST", "/api/invoice/psi", R"({"status":"STORED","total_amount":1,"items":[]})"},
           {"POST", "/api/customer", R"({"customer_id":"C2","name":"BOB"})"},
           {"POST", "/api/part", R"({"part_number":"P2","description":"CHAIN"})"},
           {"POST", "/api/pd/submit", R"({"customer_name":"BOB"})"}}) {
    SCOPED_TRACE(call.target);
    EXPECT_EQ(store.server.request(call.method, call.target, call.body, jd).status, 200);
  }
  // A manager clerk may do what the clerk may not.
  const Headers mg = signed_in(store.server, "MG", "1357");
  // C2 exists only because JD created it in the loop above, so this line depends on that loop
  // running first.
  EXPECT_EQ(store.server.request("DELETE", "/api/customer?customer_id=C2", {}, mg).status, 200);
  EXPECT_EQ(store.server.post("/api/cntrl", R"({"company_name":"MOWERS"})", mg).status, 200);
  // A demoted manager is a clerk from the next request on.
  ASSERT_EQ(
      store.server.post("/api/clerks/update", R"({"id":"MG","role":"clerk"})", store.boss).status,
      200);
  // MG's token was issued while MG was a manager, yet it is refused now: the role is checked on
  // each request, not fixed at login.
  EXPECT_EQ(store.server.post("/api/cntrl", R"({"company_name":"X"})", mg).status, 403);
}

TEST(ClerkRoles, OnceAClerkExistsEveryCounterWriteNeedsASignedInClerk) {
  Store store;
  const std::string before = store.state();
  // Four different writes with no token, from a counter sale to the store settings.
  for (const Call& call : std::vector<Call>{
           {"POST", "/api/invoice/psi", R"({"customer_id":"C1","total_amount":10,"items":[]})"},
           {"POST", "/api/customer", R"({"customer_id":"C2","name":"BOB"})"},
           {"POST", "/api/pi", R"({"part_number":"P1","quantity_on_hand":"50"})"},
           {"POST", "/api/cntrl", R"({"company_name":"HACKED"})"}}) {
    SCOPED_TRACE(call.target);
    const HttpResponse r = store.server.request(call.method, call.target, call.body);
    // Each refusal carries 401, a fixed body and the Bearer challenge with realm "operator".
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "{\"error\": \"Operator login required\"}\n");
    EXPECT_EQ(r.header("WWW-Authenticate"), "Bearer realm=\"operator\"");
  }
  // The refused writes changed nothing.
  EXPECT_EQ(store.state(), before);
  // Reads and the public web store stay open.
  EXPECT_EQ(store.server.get("/api/part?part_number=P1").status, 200);
  EXPECT_EQ(store.server.get("/api/cntrl").status, 200);
  EXPECT_EQ(store.server.get("/api/journal/search").status, 200);
  EXPECT_EQ(
      store.server
          .post("/api/web/checkout",
                R"({"items":[{"part_number":"P1","description":"BELT","qty":1,"unit_price":10}]})")
          .status,
      200);
}

TEST(ClerkRoles, TheSwitchStillWaivesTheSignInButNotARole) {
  TestServerOptions o = store_options();
  // operator_sessions_waived lets writes through without a token even after clerks exist.
  o.operator_sessions_waived = true;
  TestServer server(o);
  // Empty headers suffice to add the clerk, because the switch waives the sign-in.
  add_clerk(server, {}, "JD", "clerk", "2468");
  EXPECT_EQ(server.post("/api/customer", R"({"customer_id":"C2","name":"BOB"})").status, 200);
  EXPECT_EQ(server.post("/api/cntrl", R"({"company_name":"OPEN"})").status, 200);
  // A clerk who does sign in still carries the clerk role, so a manager-only write with that token
  // is refused.
  const Headers jd = signed_in(server, "JD", "2468");
  EXPECT_EQ(server.post("/api/cntrl", R"({"company_name":"CLERK"})", jd).status, 403);
  // company_name keeps the value from the tokenless write, so the clerk's refused write changed
  // nothing.
  EXPECT_EQ(server.db().scalar("SELECT value FROM system_config WHERE key = 'company_name'"),
            "OPEN");
}

TEST(ClerkAccounts, RefusesWhatWouldBreakTheAccounts) {
  // Default options name no operator, so no manager exists until the first clerk account is added.
  TestServerOptions o;  // no configured operator: the clerks are the only way in
  TestServer server(o);
  EXPECT_EQ(server.get("/api/clerks/me").body,
            "{\"clerks\":false,\"id\":\"\",\"name\":\"\",\"role\":\"\"}\n");
  // Headers default to none, because the first account can be added before anyone can sign in.
  const auto add = [&](const std::string& body, const Headers& h = {}) {
    return server.post("/api/clerks", body, h);
  };
  // Each bad body gets 400 with its own message: an empty id, an unknown role, a PIN " 12 " that
  // trims to 2 characters, a blank name, a missing PIN, and a body with no role and a numeric PIN,
  // which is an invalid request.
  for (const auto& [body, error] : std::vector<std::pair<std::string, std::string>>{
           {R"({"id":"","name":"A","role":"manager","pin":"1234"})", "Invalid clerk id"},
           {R"({"id":"A","name":"A","role":"boss","pin":"1234"})",
            "Invalid role: clerk or manager"},
           {R"({"id":"A","name":"A","role":"manager","pin":" 12 "})",
            "Invalid PIN: 4 to 128 characters"},
           {R"({"id":"A","name":"  ","role":"manager","pin":"1234"})", "Invalid name"},
           {R"({"id":"A","name":"A","role":"manager"})", "A clerk needs a name and a PIN"},
           {R"({"id":"A","name":"A","pin":1234})", "Invalid request"}}) {
    SCOPED_TRACE(body);
    const HttpResponse r = add(body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"error\": \"" + error + "\"}\n");
  }
  // The first account must be a manager, and the last active manager stays one.
  EXPECT_EQ(add(R"({"id":"A","name":"A","role":"clerk","pin":"1234"})").status, 409);
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM kv_clerks"), "0");
  ASSERT_EQ(add(R"({"id":"A","name":"A","role":"manager","pin":"1234"})").status, 200);
  const Headers a = signed_in(server, "A", "1234");
  // "a" upper-cases to the existing id A, so it is a duplicate: 409.
  EXPECT_EQ(add(R"({"id":"a","name":"B","role":"clerk","pin":"1234"})", a).status, 409);
  // Deactivating or demoting A would leave no active manager, so both updates are refused.
  for (const char* body : {R"({"id":"A","active":false})", R"({"id":"A","role":"clerk"})"}) {
    const HttpResponse r = server.post("/api/clerks/update", body, a);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, "{\"error\": \"The store needs at least one active manager\"}\n");
  }
  // role || active joins the two columns, so "manager1" means A is still an active manager.
  EXPECT_EQ(server.db().scalar("SELECT role || active FROM kv_clerks WHERE id = 'A'"), "manager1");
  // An update for an unknown id is a 404.
  EXPECT_EQ(server.post("/api/clerks/update", R"({"id":"Q"})", a).status, 404);
}

TEST(ClerkAccounts, TheConfiguredOperatorIsTheFirstManager) {
  TestServer server(store_options());
  // No clerk yet: the counter works as it always has.
  EXPECT_EQ(server.post("/api/customer", R"({"customer_id":"C1","name":"ANN"})").status, 200);
  // "kelvane" upper-cases to the configured operator's id, so it is refused as taken.
  const HttpResponse taken =
      server.post("/api/clerks", R"({"id":"kelvane","name":"X","role":"clerk","pin":"1234"})");
  EXPECT_EQ(taken.status, 409);
  // Here the first account may be a plain clerk, unlike in RefusesWhatWouldBreakTheAccounts,
  // because the configured operator already counts as the manager.
  add_clerk(server, {}, "JD", "clerk", "2468");
  // From the first clerk on, a tokenless counter write is 401.
  EXPECT_EQ(server.post("/api/customer", R"({"customer_id":"C2","name":"BOB"})").status, 401);
  const Headers boss = signed_in(server, "KELVANE", "Mower-42");
  // The configured operator signs in with its password and keeps the manager-only delete.
  EXPECT_EQ(server.request("DELETE", "/api/customer?customer_id=C1", {}, boss).status, 200);
}

}  // namespace
}  // namespace kv::test
