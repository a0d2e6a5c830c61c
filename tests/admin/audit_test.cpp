// Who wrote what: the clerk of every counter write, the audit trail with its before and
// after values, and the routes that read them back.
#include "ledger/audit.hpp"
#include "common/clock.hpp"
#include "invoicing/sql.hpp"
#include "store/db.hpp"
#include "support/explain.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kv::test {
namespace {

// The operator id that with_operator configures and that every audited write below is expected to
// name.
constexpr const char* kClerk = "KELVANE";

// P1 (trade price 10, 3 on hand) is the part the tests edit, so 10 and 3 become the audit's before
// values. P3 exists only to be deleted. C1's balance 5 and PIN 4321 are the values the audit tests
// later look for.
void seed_masters(TestDb& db) {
  db.exec(
      "CREATE TABLE parts (part_number TEXT PRIMARY KEY, description TEXT, cost REAL, "
      "trade_price REAL, quantity_on_hand REAL);"
      "INSERT INTO parts VALUES ('P1', 'BELT', 4, 10, 3), ('P3', 'GONE', 1, 2, 0);"
      "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, account_balance REAL, "
      "web_pin TEXT);"
      "INSERT INTO customers VALUES ('C1', 'JANE', 5, '4321')");
}

// With `required` false, a write sent without a token is still accepted, as the anonymous sale in
// EveryWriteNamesItsClerk shows. With true, the audit route answers 401 to a request that has no
// token.
TestServerOptions with_operator(bool required = false) {
  TestServerOptions o = seeded(seed_masters);
  o.operator_id = kClerk;
  o.operator_password = "Mower-42";
  o.operator_sessions_required = required;
  return o;
}

// Logs the configured operator in and turns the reply's token into a Bearer Authorization header
// for later requests.
Headers signed_in(TestServer& s) {
  const HttpResponse r = s.post("/api/login", R"({"operator_id":"KELVANE","password":"Mower-42"})");
  EXPECT_EQ(r.status, 200) << r.body;
  return {{"Authorization", "Bearer " + jstr(object_of(r).at("token"))}};
}

// The columns come in the same order as each expected Row, ordered by id.
std::vector<std::vector<std::optional<std::string>>> audit_rows(TestServer& s) {
  return s.db().rows(
      "SELECT clerk_id, route, action, kind, record, field, before, after FROM kv_audit "
      "ORDER BY id");
}

using Row = std::vector<std::optional<std::string>>;

// Each case makes one write as the signed-in clerk, then runs its query to find the clerk that
// write left behind. Writes that create a sales_history header are found in kv_entry_clerks, by
// sale_id prefix or invoice number. Master edits, settings, tickets and orders are found in
// kv_audit.
TEST(Clerks, EveryWriteNamesItsClerk) {
  TestServer s(with_operator());
  const Headers who = signed_in(s);
  struct Case {
    const char* what;
    const char* method;
    const char* target;
    const char* body;
    // A query whose first column of its first row must equal kClerk.
    const char* clerk_of;  // the clerk the write left behind
  };
  // The cases run in order on one server. "purchase order delete" removes the PO-2 line the case
  // before it submitted. A new part or customer (P2, C9) is checked in kv_audit. An edit of an
  // existing one (P1, C1) is checked through the MNT- or CST- entry it leaves in kv_entry_clerks.
  const Case cases[] = {
      {"post", "POST", "/api/invoice/psi",
       R"({"customer_id":"C1","items":[{"part_number":"P1","qty":1,"unit_price":10,"line_total":10}],"total_amount":10})",
       "SELECT c.clerk_id FROM kv_entry_clerks c JOIN sales_history h USING (sale_id) "
       "WHERE h.sale_id LIKE 'SAL-%'"},
      {"store", "POST", "/api/invoice/psi", R"({"status":"STORED","customer_id":"C1"})",
       "SELECT c.clerk_id FROM kv_entry_clerks c JOIN sales_history h USING (sale_id) "
       "WHERE h.sale_id LIKE 'STR-%'"},
      {"receipt", "POST", "/api/inventory/receive",
       R"({"po_number":"PO-1","part_number":"P1","qty_received":2})",
       "SELECT c.clerk_id FROM kv_entry_clerks c JOIN sales_history h USING (sale_id) "
       "WHERE h.invoice_number = 'RCV-PO-1'"},
      {"count", "POST", "/api/pi", R"({"part_number":"P1","quantity_on_hand":"7"})",
       "SELECT c.clerk_id FROM kv_entry_clerks c WHERE c.sale_id LIKE 'PI-%'"},
      {"opening balance", "POST", "/api/bf/init-ytd",
       R"({"parts_sales":100,"parts_cost":60,"labor":0,"delivery":0,"tax":0})",
       "SELECT c.clerk_id FROM kv_entry_clerks c JOIN sales_history h USING (sale_id) "
       "WHERE h.invoice_number = 'YTD-INIT'"},
      {"part save", "POST", "/api/part", R"({"part_number":"P2","description":"NEW"})",
       "SELECT clerk_id FROM kv_audit WHERE kind = 'part' AND record = 'P2'"},
      {"part maintenance entry", "POST", "/api/part", R"({"part_number":"P1","description":"X"})",
       "SELECT c.clerk_id FROM kv_entry_clerks c WHERE c.sale_id LIKE 'MNT-%'"},
      {"part delete", "DELETE", "/api/part?part_number=P3", "",
       "SELECT clerk_id FROM kv_audit WHERE action = 'delete' AND record = 'P3'"},
      {"customer save", "POST", "/api/customer", R"({"customer_id":"C9","name":"AL"})",
       "SELECT clerk_id FROM kv_audit WHERE kind = 'customer' AND record = 'C9'"},
      {"customer maintenance entry", "POST", "/api/customer", R"({"customer_id":"C1","name":"J"})",
       "SELECT c.clerk_id FROM kv_entry_clerks c WHERE c.sale_id LIKE 'CST-%'"},
      {"settings", "POST", "/api/cntrl", R"({"company_name":"ACME MOWERS"})",
       "SELECT clerk_id FROM kv_audit WHERE kind = 'setting' AND record = 'company_name'"},
      {"ticket", "POST", "/api/pd/submit", R"({"customer_name":"JANE","make":"HUSQVARNA"})",
       "SELECT clerk_id FROM kv_audit WHERE kind = 'ticket' AND action = 'create'"},
      {"purchase order line", "POST", "/api/order/submit",
       R"({"order_number":"PO-2","part_number":"P1","qty":4})",
       "SELECT clerk_id FROM kv_audit WHERE kind = 'order' AND record = 'PO-2'"},
      {"purchase order delete", "DELETE", "/api/orders?po=PO-2", "",
       "SELECT clerk_id FROM kv_audit WHERE kind = 'order' AND action = 'delete'"},
      {"web order cancel", "POST", "/api/web/orders/cancel", R"({"invoice_number":"W-5001"})",
       "SELECT clerk_id FROM kv_audit WHERE action = 'cancel' AND record = 'W-5001'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResponse r = s.request(c.method, c.target, c.body, who);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(s.db().scalar(c.clerk_of), kClerk);
  }
  // Every audit row names the clerk, the terminal and the route.
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM kv_audit WHERE clerk_id <> 'KELVANE' OR "
                          "terminal <> '127.0.0.1' OR route NOT LIKE '/api/%'"),
            "0");

  // Nobody signed in: the sale stands and names nobody.
  const HttpResponse anon = s.post("/api/invoice/psi", R"({"customer_id":"C1"})");
  // No headers are sent: since sessions are not required, the sale is still saved.
  ASSERT_EQ(anon.status, 200);
  const std::string number = jstr(object_of(anon).at("invoice_id"));
  // A count of zero means no clerk row joins this invoice's header.
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM kv_entry_clerks c JOIN sales_history h USING "
                          "(sale_id) WHERE h.invoice_number = '" +
                          number + "'"),
            "0");
}

// Posting with the invoice_id of a held (STORED) invoice replaces it. The held header's clerk row
// must go with it, leaving one row in all.
TEST(Clerks, AReplacedInvoiceTakesItsClerkRowWithIt) {
  TestServer s(with_operator());
  const Headers who = signed_in(s);
  const HttpResponse held = s.post("/api/invoice/psi", R"({"status":"STORED"})", who);
  const std::string number = jstr(object_of(held).at("invoice_id"));
  ASSERT_EQ(s.post("/api/invoice/psi", R"({"invoice_id":")" + number + R"("})", who).status, 200);
  // One row per live header: the held one's went with it.
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM kv_entry_clerks"), "1");
  // The one row left must join a live header, not point at the replaced one.
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM kv_entry_clerks c JOIN sales_history h USING "
                          "(sale_id)"),
            "1");
}

// The before values trace back to seed_masters: trade price 10, 3 on hand, balance 5. The tax
// rate's before value is empty because no rate was stored; the default 6 is not what gets
// recorded. The part number posted as "p1" is recorded as P1.
TEST(AuditTrail, KeepsBeforeAndAfterOfPricesStockBalancesAndSettings) {
  TestServer s(with_operator());
  const Headers who = signed_in(s);
  ASSERT_EQ(s.post("/api/part", R"({"part_number":"p1","trade_price":12.5,"description":"V"})", who)
                .status,
            200);
  ASSERT_EQ(s.post("/api/pi", R"({"part_number":"P1","quantity_on_hand":"9"})", who).status, 200);
  ASSERT_EQ(
      s.post("/api/customer", R"({"customer_id":"C1","account_balance":7.25,"name":"J"})", who)
          .status,
      200);
  ASSERT_EQ(s.post("/api/cntrl", R"({"tax_rate":"7"})", who).status, 200);
  // A save that changes no audited value still records who made it.
  ASSERT_EQ(s.post("/api/part", R"({"part_number":"P1","description":"W"})", who).status, 200);
  const std::string k = kClerk;
  const std::vector<Row> expected = {
      {k, "/api/part", "update", "part", "P1", "trade_price", "10", "12.5"},
      {k, "/api/pi", "count", "part", "P1", "quantity_on_hand", "3", "9"},
      {k, "/api/customer", "update", "customer", "C1", "account_balance", "5", "7.25"},
      {k, "/api/cntrl", "update", "setting", "tax_rate", "tax_rate", "", "7"},
      {k, "/api/part", "update", "part", "P1", "", "", ""},
  };
  EXPECT_EQ(audit_rows(s), expected);
}

// Both the text PIN and the numeric one, posted under the upper-case key WEB_PIN, are recorded
// only as "(changed)".
TEST(AuditTrail, AWebPinIsRecordedAsChangedAndNeverStored) {
  TestServer s(with_operator());
  const Headers who = signed_in(s);
  ASSERT_EQ(s.post("/api/customer", R"({"customer_id":"C1","web_pin":"8765"})", who).status, 200);
  ASSERT_EQ(s.post("/api/customer", R"({"customer_id":"C1","WEB_PIN":9911})", who).status, 200);
  const std::string k = kClerk;
  const std::vector<Row> expected = {
      {k, "/api/customer", "update", "customer", "C1", "web_pin", "", "(changed)"},
      {k, "/api/customer", "update", "customer", "C1", "web_pin", "", "(changed)"},
  };
  EXPECT_EQ(audit_rows(s), expected);
  // Neither the seeded PIN nor either new one may appear in any audited column, checked across all
  // of them joined together.
  for (const char* pin : {"4321", "8765", "9911"}) {
    SCOPED_TRACE(pin);
    EXPECT_EQ(s.db().scalar(std::string("SELECT COUNT(*) FROM kv_audit WHERE (clerk_id || terminal "
                                        "|| route || record || field || before || after || "
                                        "reason) LIKE '%") +
                            pin + "%'"),
              "0");
  }
}

// A second connection opens the database file directly, outside the server. This shows that
// kv_audit itself refuses updates and deletes with an "append-only" error.
TEST(AuditTrail, RefusesUpdateAndDeleteAndHasNoWriteRoute) {
  TestServer s(with_operator());
  const Headers who = signed_in(s);
  ASSERT_EQ(s.post("/api/cntrl", R"({"company_name":"A"})", who).status, 200);
  std::string error;
  auto handle = store::Database::open(s.db_path(), error);
  ASSERT_TRUE(handle) << error;
  store::Lease conn = handle->acquire();
  for (const char* sql : {"UPDATE kv_audit SET after = 'B'", "DELETE FROM kv_audit",
                          "UPDATE kv_audit SET clerk_id = '' WHERE id = 1"}) {
    SCOPED_TRACE(sql);
    const store::ExecResult r = conn.exec(sql);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("append-only"), std::string::npos) << r.error;
  }
  // The single row written by the settings save is still there unchanged.
  EXPECT_EQ(s.db().scalar("SELECT clerk_id || ' ' || after FROM kv_audit"), "KELVANE A");
  // The audit route only reads: write methods get 405 and add no row.
  for (const char* method : {"POST", "DELETE", "PUT"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(s.request(method, "/api/audit?id=1", "{}", who).status, 405);
  }
  EXPECT_EQ(row_count(s, "kv_audit"), "1");
}

// Three cost saves on P1 and one settings save make four rows dated today. Then a row from another
// clerk and day is inserted directly.
TEST(AuditTrail, TheRouteReadsByDayClerkAndRecordNewestFirstAPageAtATime) {
  TestServer s(with_operator(true));
  const Headers who = signed_in(s);
  for (const char* price : {"11", "12", "13"})
    ASSERT_EQ(s.post("/api/part", std::string(R"({"part_number":"P1","cost":)") + price + "}", who)
                  .status,
              200);
  ASSERT_EQ(s.post("/api/cntrl", R"({"company_name":"B"})", who).status, 200);
  // Taken over from another day and clerk.
  s.db().exec(
      "INSERT INTO kv_audit (at, day, clerk_id, action, kind, record) VALUES "
      "('01/02/2020 10:00:00', '01/02/2020', 'AMY', 'update', 'part', 'P1')");

  EXPECT_EQ(s.get("/api/audit").status, 401);  // a manager's page
  const auto records = [&](const std::string& query) {
    std::vector<std::string> out;
    const boost::json::value reply = parse(s.get("/api/audit" + query, who));
    for (const auto& row : reply.as_array())
      out.push_back(jstr(row.at("record")) + ":" + jstr(row.at("after")));
    return out;
  };
  using V = std::vector<std::string>;
  // The AMY row comes first although it is dated 2020, because it was written last. Its after
  // value is empty.
  EXPECT_EQ(records(""), (V{"P1:", "company_name:B", "P1:13", "P1:12", "P1:11"}));
  // The record and clerk filters match without regard to letter case.
  EXPECT_EQ(records("?record=p1&clerk=kelvane"), (V{"P1:13", "P1:12", "P1:11"}));
  EXPECT_EQ(records("?day=01/02/2020"), (V{"P1:"}));
  EXPECT_EQ(records("?day=" + today_mmddyyyy() + "&kind=setting"), (V{"company_name:B"}));
  EXPECT_EQ(records("?clerk=NOBODY"), V{});

  // X-Total-Count counts all four P1 rows whatever limit and offset are. Offset 1 skips the AMY
  // row, and limit 2 then keeps 13 and 12.
  const HttpResponse page = s.get("/api/audit?record=P1&limit=2&offset=1", who);
  EXPECT_EQ(page.header("X-Total-Count"), "4");
  EXPECT_EQ(records("?record=P1&limit=2&offset=1"), (V{"P1:13", "P1:12"}));
  const boost::json::object first =
      parse(s.get("/api/audit?limit=1", who)).as_array()[0].as_object();
  std::vector<std::string> keys;
  for (const auto& member : first) keys.emplace_back(member.key());
  // Every reply row carries these keys, in this order.
  EXPECT_EQ(keys, (V{"id", "at", "day", "clerk_id", "terminal", "route", "action", "kind", "record",
                     "field", "before", "after", "reason"}));
  // A limit of 0 or 1001, a limit that is not a number, and a negative offset are each refused
  // with 400.
  for (const char* bad : {"?limit=0", "?limit=x", "?limit=1001", "?offset=-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(s.get(std::string("/api/audit") + bad, who).status, 400);
  }
}

// a and b are signed by the clerk and c is not. The fourth sale totals 0 and is signed. `held` is
// a stored invoice.
TEST(Clerks, InvoiceClerksAndSalesByClerkLeaveTheLedgerRepliesAsTheyWere) {
  TestServer s(with_operator());
  const Headers who = signed_in(s);
  const auto post = [&](const Headers& h, const char* total) {
    const HttpResponse r = s.post(
        "/api/invoice/psi", std::string(R"({"customer_id":"C1","total_amount":)") + total + "}", h);
    EXPECT_EQ(r.status, 200);
    return jstr(object_of(r).at("invoice_id"));
  };
  const std::string a = post(who, "10");
  const std::string b = post(who, "15.5");
  const std::string c = post({}, "4");
  post(who, "0");
  const std::string held =
      jstr(object_of(s.post("/api/invoice/psi", R"({"status":"STORED"})", who)).at("invoice_id"));

  // The reply maps each known invoice to its clerk. It leaves out unsigned c and unknown NOPE, and
  // " b" with its leading space (%20) still matches b.
  EXPECT_EQ(
      s.get("/api/journal/clerks?invoices=" + a + "," + c + ",%20" + b + ",NOPE," + held).body,
      "{\"" + a + "\":\"KELVANE\",\"" + b + "\":\"KELVANE\",\"" + held + "\":\"KELVANE\"}\n");
  // With no invoices parameter, the reply is an empty object.
  EXPECT_EQ(s.get("/api/journal/clerks").body, "{}\n");
  // One number followed by 1000 more gives 1001 in the list, which is refused.
  std::string many = "/api/journal/clerks?invoices=1";
  for (int i = 0; i < 1000; ++i) many += ",1";
  EXPECT_EQ(s.get(many).status, 400);

  // A held invoice is no sale; the unsigned one is listed under no clerk.
  EXPECT_EQ(s.get("/api/reports/clerks?date=" + today_mmddyyyy()).body,
            "[{\"clerk_id\":\"\",\"invoice_count\":1,\"total_sales\":4},"
            "{\"clerk_id\":\"KELVANE\",\"invoice_count\":3,\"total_sales\":25.5}]\n");
  // A date with no sales gives an empty list.
  EXPECT_EQ(s.get("/api/reports/clerks?date=01/01/2001").body, "[]\n");

  // The ledger's own replies carry no clerk.
  for (const std::string& target :
       {"/api/journal/search?invoice=" + a, "/api/journal/details?invoice=" + a}) {
    SCOPED_TRACE(target);
    const HttpResponse r = s.get(target, who);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("clerk_id\""), std::string::npos) << r.body;
  }
}

// Each statement's plan must use the named indexes and contain no TEMP B-TREE, so there is no sort
// step. Any scan must also go through an index.
TEST(AuditTrail, ItsReadsAndTheClerkRowsSeekTheirIndexes) {
  TestServer s;
  TestDb& db = s.db();
  const PlanRules indexed{.never = {"TEMP B-TREE"}, .scans_use_an_index = true};
  expect_plan(db, ledger::audit_rows({.day = "01/02/2025"}, 100), {"kv_audit_day"}, indexed);
  expect_plan(db, ledger::audit_rows({.clerk = "jo"}, 100), {"kv_audit_clerk"}, indexed);
  expect_plan(db, ledger::audit_rows({.record = "p1"}, 100), {"kv_audit_record"}, indexed);
  expect_plan(db, ledger::delete_entry_clerks_under("5001"),
              {"sqlite_autoindex_kv_entry_clerks_1", "kv_sales_history_invoice_number"}, indexed);
  expect_plan(db, invoicing::sql::invoice_clerks({"5001", "5002"}),
              {"kv_sales_history_invoice_number", "sqlite_autoindex_kv_entry_clerks_1"}, indexed);
}

}  // namespace
}  // namespace kv::test
