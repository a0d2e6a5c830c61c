// /api/customer over real HTTP: lookup, save and purge, on fresh and takeover databases.
#include "customers/sql.hpp"
#include "ledger/posted.hpp"
#include "support/explain.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <regex>
#include <string>

namespace kv::test {
namespace {

namespace json = boost::json;

std::vector<std::string> activities(TestServer& srv) {
  std::vector<std::string> out;
  for (auto& row :
       srv.db().rows("SELECT sale_id, invoice_number, customer_id, final_total FROM sales_history "
                     "ORDER BY rowid")) {
    out.push_back(row[0].value_or("NULL").substr(0, 4) + " " + row[1].value_or("NULL") + " " +
                  row[2].value_or("NULL") + " " + row[3].value_or("NULL"));
  }
  return out;
}

// The store's customers table: the columns the counter screens fill.
void seed_store_customers(TestDb& db) {
  db.exec(
      "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, phone1 TEXT, city TEXT, "
      "date_added TEXT, ytd_sales REAL, web_pin TEXT)");
}

TestServerOptions store_customers() {
  return seeded(seed_store_customers);
}

// A takeover customers table: key column ID, older column names, and values as such
// tables hold them (untyped columns keep what was stored): an integer zip, a balance in
// text, a blob, NULLs.
void seed_id_keyed(TestDb& db) {
  db.exec(
      "CREATE TABLE customers (ID TEXT PRIMARY KEY, cust_name TEXT, phone TEXT, zip_code, "
      "balance, remarks, alt_phone TEXT, web_pin TEXT);"
      "INSERT INTO customers VALUES ('c7 ', ' ACME MOWING ', '555-0101', 48864, '12.5 DR', "
      "X'474154452D43', NULL, '1234');");
}

TEST(CustomerSave, GeneratedAccountNumbers) {
  TestServer srv(store_customers());
  auto first = srv.post("/api/customer", R"({"name": "FIRST"})");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "{\"customer_id\":\"1001\",\"success\":true}\n");
  // An id that is no text is no id: each of these gets the next generated number, which
  // replaces the posted value.
  int next = 1002;
  for (const char* id : {"77", "true", "null", "[\"A1\"]", "{\"id\": \"A1\"}"}) {
    const std::string body = std::string(R"({"name": "SECOND", "customer_id": )") + id + "}";
    auto r = srv.post("/api/customer", body);
    EXPECT_EQ(r.status, 200) << body;
    EXPECT_EQ(std::string(object_of(r).at("customer_id").as_string()), std::to_string(next++))
        << body;
  }
  EXPECT_EQ(srv.db().scalar("SELECT group_concat(customer_id) FROM "
                            "(SELECT customer_id FROM customers ORDER BY rowid)"),
            "1001,1002,1003,1004,1005,1006");
  auto date = srv.db().scalar("SELECT date_added FROM customers WHERE customer_id = '1002'");
  EXPECT_TRUE(std::regex_match(date.value_or(""), std::regex(R"(\d\d/\d\d/\d{4})")));
  EXPECT_EQ(activities(srv),
            std::vector<std::string>(6, "CST- MAINT CUSTOMER PROFILE CREATED 0.0"));

  // SQLite's cast reads the leading integer of each id: 57 and 88A give 89.
  srv.db().exec(
      "DELETE FROM customers; INSERT INTO customers (customer_id) VALUES ('57'), ('88A')");
  EXPECT_EQ(object_of(srv.post("/api/customer", "{}")).at("customer_id"), "89");
  srv.db().exec("DELETE FROM customers; INSERT INTO customers (customer_id) VALUES ('ABC')");
  EXPECT_EQ(object_of(srv.post("/api/customer", R"({"customer_id": "  "})")).at("customer_id"),
            "1");
}

TEST(CustomerSave, PostedIdKeepsItsTextAndIsFoundNormalised) {
  TestServer srv(store_customers());
  auto created = srv.post("/api/customer", R"({"customer_id": " a17 ", "name": "PAT",
                                              "fax": "555-0199"})");
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.body, "{\"customer_id\":\"A17\",\"success\":true}\n");
  EXPECT_EQ(srv.db().scalar("SELECT '[' || customer_id || ']' FROM customers"), "[ a17 ]");
  // fax is no column: nothing stored for it and no column added.
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM pragma_table_info('customers') "
                            "WHERE name = 'fax'"),
            "0");

  auto found = object_of(srv.get("/api/customer?customer_id=A17"));
  EXPECT_EQ(found.at("found"), true);
  EXPECT_EQ(found.at("customer_id"), "a17");
  EXPECT_EQ(found.at("name"), "PAT");

  // A change names every key sent but the id and name, columns or not.
  ASSERT_EQ(srv.post("/api/customer", R"({"customer_id": "A17", "name": "PAT B", "fax": "1",
                                         "city": "OKEMOS"})")
                .status,
            200);
  ASSERT_EQ(srv.post("/api/customer", R"({"customer_id": "a17"})").status, 200);
  EXPECT_EQ(srv.db().scalar("SELECT name || '|' || city FROM customers"), "PAT B|OKEMOS");
  auto log = activities(srv);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "CST- MAINT UPD: FAX:1 CITY:OKEMOS 0.0");
  EXPECT_EQ(log[2], "CST- MAINT UPD:  0.0");  // "UPD: " and nothing else

  // A web PIN is stored as sent, and masked in the ledger the counter screens show.
  ASSERT_EQ(srv.post("/api/customer", R"({"customer_id": "a17", "web_pin": "5555"})").status, 200);
  EXPECT_EQ(srv.db().scalar("SELECT web_pin FROM customers"), "5555");
  EXPECT_EQ(activities(srv).back(), "CST- MAINT UPD: WEB_PIN:**** 0.0");

  auto purged = srv.request("DELETE", "/api/customer?customer_id=%20A17");
  EXPECT_EQ(purged.body, "{\"success\":true}\n");
  EXPECT_EQ(row_count(srv, "customers"), "0");
  EXPECT_EQ(activities(srv).back(), "DEL- MAINT CUSTOMER PURGED: A17 0.0");
}

TEST(CustomerLookup, ViewHasTheTwentyKeysAndFound) {
  TestServer srv(store_customers());
  srv.db().exec(
      "INSERT INTO customers (customer_id, name, web_pin, ytd_sales) VALUES "
      "('B1', 'BOB', '9999', '12 EA')");
  auto r = srv.get("/api/customer?customer_id=b1");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "{\"account_balance\":0,\"address\":\"\",\"city\":\"\",\"contact_person\":\"\","
            "\"credit_limit\":0,\"customer_id\":\"B1\",\"customer_type\":\"\",\"date_added\":\"\","
            "\"email\":\"\",\"found\":true,\"is_vendor\":\"\",\"last_invoice\":\"\","
            "\"last_sale_date\":\"\",\"last_year_sales\":0,\"name\":\"BOB\",\"notes\":\"\","
            "\"phone1\":\"\",\"phone2\":\"\",\"state\":\"\",\"ytd_sales\":12,\"zip\":\"\"}\n");

  EXPECT_EQ(srv.get("/api/customer?customer_id=NOPE").body, "{\"found\":false}\n");
  for (const char* target : {"/api/customer", "/api/customer?customer_id=%20"}) {
    for (const char* method : {"GET", "DELETE"}) {
      auto missing = srv.request(method, target);
      EXPECT_EQ(missing.status, 400);
      EXPECT_EQ(missing.body, "{\"error\": \"Missing customer ID\"}\n");
    }
  }
  auto gone = srv.request("DELETE", "/api/customer?customer_id=NOPE");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "{\"error\": \"Customer not found\"}\n");
  auto put = srv.request("PUT", "/api/customer?customer_id=B1", R"({"name": "X"})");
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, "");
  EXPECT_EQ(srv.db().scalar("SELECT name FROM customers"), "BOB");
  EXPECT_EQ(row_count(srv, "sales_history"), "0");
}

TEST(CustomerService, TakeoverTableKeyedById) {
  TestServer srv(seeded(seed_id_keyed));

  auto found = object_of(srv.get("/api/customer?customer_id=C7"));
  EXPECT_EQ(found.at("customer_id"), "c7");
  EXPECT_EQ(found.at("name"), "ACME MOWING");
  EXPECT_EQ(found.at("phone1"), "555-0101");
  EXPECT_EQ(found.at("zip"), "48864");
  EXPECT_EQ(found.at("account_balance"), 12.5);
  EXPECT_EQ(found.at("notes"), "GATE-C");
  EXPECT_EQ(found.at("phone2"), "");
  EXPECT_FALSE(found.contains("web_pin"));
  // The receivables list reads the same columns.
  const json::array owing = json::parse(srv.get("/api/ar-balances").body).as_array();
  ASSERT_EQ(owing.size(), 1u);
  EXPECT_EQ(owing[0].at("customer_id"), "c7");
  EXPECT_EQ(owing[0].at("customer_name"), "ACME MOWING");
  EXPECT_EQ(owing[0].at("phone"), "555-0101");
  EXPECT_EQ(owing[0].at("zip"), "48864");
  EXPECT_EQ(owing[0].at("balance"), 12.5);

  // A posted customer_id is stored into ID; keys of other names are dropped.
  auto created = srv.post("/api/customer", R"({"customer_id": "z9", "cust_name": "ZED",
                                              "name": "ignored"})");
  EXPECT_EQ(created.body, "{\"customer_id\":\"Z9\",\"success\":true}\n");
  EXPECT_EQ(srv.db().scalar("SELECT cust_name FROM customers WHERE ID = 'z9'"), "ZED");
  // The generated number comes from ID too: no stored id starts with a digit.
  EXPECT_EQ(object_of(srv.post("/api/customer", R"({"cust_name": "NEXT"})")).at("customer_id"),
            "1");
  ASSERT_EQ(srv.post("/api/customer", R"({"customer_id": "C7", "phone": "555-0202"})").status, 200);
  EXPECT_EQ(srv.db().scalar("SELECT phone FROM customers WHERE ID = 'c7 '"), "555-0202");
  EXPECT_EQ(srv.request("DELETE", "/api/customer?customer_id=z9").status, 200);
  EXPECT_EQ(
      srv.db().scalar("SELECT group_concat(ID) FROM (SELECT ID FROM customers ORDER BY rowid)"),
      "c7 ,1");
}

// An account that owes money, or is owed it, is never deleted: the receivable would go
// with it. Its row and the ledger stay as they were.
TEST(CustomerPurge, AnOpenBalanceIsRefused) {
  struct Case {
    const char* id;
    int status;
    const char* body;
  } cases[] = {
      {"1002", 409,
       "{\"error\": \"Customer 1002 has a balance of 1076.69; it cannot be deleted\"}\n"},
      {"1003", 409,
       "{\"error\": \"Customer 1003 has a balance of -20.00; it cannot be deleted\"}\n"},
      {"1004", 200, "{\"success\":true}\n"},  // under a cent
  };
  TestServer srv(seeded([](TestDb& db) {
    db.exec(
        "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, account_balance REAL);"
        "INSERT INTO customers VALUES ('1002', 'OWES', 1076.69), ('1003', 'CREDIT', -20), "
        "('1004', 'SQUARE', 0.001)");
  }));
  for (const Case& c : cases) {
    const std::string entries = row_count(srv, "sales_history");
    auto r = srv.request("DELETE", std::string("/api/customer?customer_id=") + c.id);
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_EQ(r.body, c.body);
    const bool kept = c.status != 200;
    EXPECT_EQ(srv.db().scalar(std::string("SELECT COUNT(*) FROM customers WHERE customer_id = '") +
                              c.id + "'"),
              kept ? "1" : "0");
    EXPECT_EQ(row_count(srv, "sales_history"),
              kept ? entries : std::to_string(std::stoi(entries) + 1));
  }
  // A taken-over table that names the column balance, holding text.
  TestServer takeover(seeded(seed_id_keyed));
  EXPECT_EQ(takeover.request("DELETE", "/api/customer?customer_id=C7").status, 409);
}

std::string customer_columns(TestServer& srv) {
  return srv.db()
      .scalar("SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('customers')")
      .value_or("");
}

// A fresh store records a customer's address, contact, credit limit and notes.
TEST(CustomerColumns, FreshStoreKeepsTheAddress) {
  TestServer srv;
  const std::string columns = customer_columns(srv);
  for (const char* c : {"contact_person TEXT", "address TEXT", "city TEXT", "state TEXT",
                        "zip TEXT", "credit_limit REAL", "notes TEXT"})
    EXPECT_NE(columns.find(c), std::string::npos) << c << " in " << columns;
  ASSERT_EQ(srv.post("/api/customer", R"({"customer_id": "A1", "name": "ANN", "contact_person":
    "BOB", "address": "12 ELM ROAD", "city": "AKRON", "state": "OH", "zip": "44301",
    "credit_limit": 500, "notes": "GATE CODE 12"})")
                .status,
            200);
  auto found = object_of(srv.get("/api/customer?customer_id=A1"));
  EXPECT_EQ(found.at("contact_person"), "BOB");
  EXPECT_EQ(found.at("address"), "12 ELM ROAD");
  EXPECT_EQ(found.at("city"), "AKRON");
  EXPECT_EQ(found.at("state"), "OH");
  EXPECT_EQ(found.at("zip"), "44301");
  EXPECT_EQ(found.at("credit_limit"), 500);
  EXPECT_EQ(found.at("notes"), "GATE CODE 12");
}

// A taken-over table that keeps a field under another name gets no second column for it.
TEST(CustomerColumns, TakeoverTableKeepsItsOwnNames) {
  TestServer srv(seeded([](TestDb& db) {
    seed_id_keyed(db);
    db.exec(
        "ALTER TABLE customers ADD COLUMN address1 TEXT; ALTER TABLE customers ADD COLUMN "
        "contact TEXT; ALTER TABLE customers ADD COLUMN \"limit\" REAL;");
  }));
  const std::string columns = customer_columns(srv);
  for (const char* absent : {"contact_person", "address ", "zip ", "notes", "credit_limit"})
    EXPECT_EQ(columns.find(absent), std::string::npos) << absent << " in " << columns;
  for (const char* added : {"city TEXT", "state TEXT"})
    EXPECT_NE(columns.find(added), std::string::npos) << added << " in " << columns;
  auto found = object_of(srv.get("/api/customer?customer_id=C7"));
  EXPECT_EQ(found.at("zip"), "48864");
  EXPECT_EQ(found.at("notes"), "GATE-C");
}

TEST(CustomerSave, BadBodiesAndKeys) {
  // A takeover column whose name holds a quote, a semicolon and brackets.
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    seed_store_customers(db);
    db.exec(R"(ALTER TABLE customers ADD COLUMN "n""o;[te]" TEXT)");
  };
  TestServer srv(options);
  srv.db().exec("INSERT INTO customers (customer_id, name) VALUES ('K1', 'KAY')");
  const std::string columns = row_count(srv, "pragma_table_info('customers')");
  for (const char* body : {"not json", "[]", "\"K1\"", "12", "null"}) {
    auto r = srv.post("/api/customer", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "{\"error\": \"Invalid request\"}\n") << body;
  }
  EXPECT_EQ(row_count(srv, "customers"), "1");
  EXPECT_EQ(row_count(srv, "sales_history"), "0");

  // Keys that would break SQL are no columns: dropped, and the table stays as it was.
  auto odd = srv.post("/api/customer", R"({"customer_id": "K1", "name\" = 'X'; --": "1",
                                          "a;b": "2", "[c]": "3"})");
  EXPECT_EQ(odd.status, 200);
  EXPECT_EQ(srv.db().scalar("SELECT name FROM customers"), "KAY");
  EXPECT_EQ(row_count(srv, "pragma_table_info('customers')"), columns);

  // The odd takeover column is written through its quoted name, by a change and by a create
  // (its name in another letter case).
  ASSERT_EQ(srv.post("/api/customer", R"({"customer_id": "k1", "n\"o;[te]": "changed"})").status,
            200);
  ASSERT_EQ(srv.post("/api/customer", R"({"customer_id": "Q1", "N\"O;[TE]": "created"})").status,
            200);
  EXPECT_EQ(srv.db().scalar(R"(SELECT group_concat(customer_id || '=' || "n""o;[te]") FROM )"
                            "(SELECT * FROM customers ORDER BY rowid)"),
            "K1=changed,Q1=created");
  srv.db().exec("DELETE FROM customers WHERE customer_id = 'Q1'");

  // A value no column can hold fails the statement: no row, no entry.
  const std::size_t entries = activities(srv).size();
  auto nested = srv.post("/api/customer", R"({"customer_id": "N1", "name": {"first": "A"}})");
  EXPECT_EQ(nested.status, 500);
  EXPECT_EQ(nested.body, "{\"error\": \"Failed to insert\"}\n");
  EXPECT_TRUE(srv.log_contains(">> SQL INSERT ERROR (CUSTOMERS): "));
  auto update = srv.post("/api/customer", R"({"customer_id": "K1", "name": [1]})");
  EXPECT_EQ(update.status, 500);
  EXPECT_EQ(update.body, "{\"error\": \"Failed to update\"}\n");
  EXPECT_TRUE(srv.log_contains(">> SQL UPDATE ERROR (CUSTOMERS): "));
  EXPECT_EQ(row_count(srv, "customers"), "1");
  EXPECT_EQ(activities(srv).size(), entries);
}

TEST(CustomerPlans, KeyedStatementsSearchAnIndex) {
  struct Case {
    std::function<void(TestDb&)> seed;
    std::string key;
  };
  const Case cases[] = {{nullptr, "customer_id"}, {seed_id_keyed, "id"}};
  for (const Case& c : cases) {
    TestServer srv(seeded(c.seed));
    const json::value pin("0000");
    ledger::PostedColumns change;
    change.add("web_pin", pin);
    for (const store::Statement& st :
         {customers::sql::find_customer(c.key, "C1"), customers::sql::customer_exists(c.key, "C1"),
          store::Statement{change.update_sql("customers", customers::sql::customer_match(c.key)),
                           {}},
          customers::sql::delete_customer(c.key, "C1")}) {
      expect_plan(srv.db(), st, {"INDEX kv_customers_" + c.key + " "}, {.never = {"SCAN"}});
    }
    const std::string history = expect_plan(srv.db(), customers::sql::customer_history(c.key, "C1"),
                                            {"SEARCH h USING INDEX kv_sales_history_customer_id"});
    EXPECT_FALSE(std::regex_search(history, std::regex("SCAN (h|c|customers)\\b"))) << history;
  }
}

TEST(CustomerPlans, EveryKeyColumnInUseIsIndexed) {
  // The record service keys on Id, invoice posting on the last of Id and CUST_ID, the
  // ledger joins on customer_id.
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    db.exec("CREATE TABLE customers (customer_id TEXT PRIMARY KEY, Id TEXT, CUST_ID TEXT)");
  };
  TestServer srv(options);
  EXPECT_EQ(
      srv.db().scalar(
          "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
          "WHERE tbl_name = 'customers' AND name LIKE 'kv_customers_%' "
          "AND name NOT IN ('kv_customers_name', 'kv_customers_web_id', 'kv_customers_phone1', "
          "'kv_customers_phone2') ORDER BY name)"),
      "kv_customers_cust_id kv_customers_customer_id kv_customers_id");
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

TEST(CustomerValues, NothingInfiniteGetsInOrOut) {
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    db.exec(
        "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, account_balance REAL);"
        "INSERT INTO customers VALUES ('1001', 'KAY', 0), ('1002', 'INF', 1e999),"
        " ('1003', 'OWES', 12.5)");
  };
  TestServer srv(options);
  for (const char* body : {R"({"customer_id": "1001", "account_balance": "1e999"})",
                           R"({"customer_id": "1001", "account_balance": 2e12})"}) {
    auto r = srv.post("/api/customer", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "{\"error\": \"Invalid request\"}\n");
  }
  EXPECT_EQ(srv.db().scalar("SELECT account_balance FROM customers WHERE customer_id = '1001'"),
            "0.0");
  EXPECT_EQ(srv.db().scalar("SELECT COUNT(*) FROM sales_history"), "0");

  // An infinite figure already in a takeover file makes its row unreadable, not the reply.
  auto ar = srv.get("/api/ar-balances");
  EXPECT_EQ(ar.status, 200);
  EXPECT_EQ(ar.body.find("INF"), std::string::npos) << ar.body;
  EXPECT_NE(ar.body.find("OWES"), std::string::npos) << ar.body;
  auto search = srv.get("/api/psi/customer_search?name=");
  EXPECT_EQ(search.status, 200);
  EXPECT_EQ(search.body.find("INF"), std::string::npos);
  EXPECT_EQ(srv.get("/api/customer?customer_id=1002").body, "{\"found\":false}\n");
}

// Every figure a customer save writes passes the posting's bound, texts included; a text
// that is no figure (a name) is not read as one.
TEST(CustomerValues, EveryFigureOfASaveIsBounded) {
  TestServer srv(seeded([](TestDb& db) {
    db.exec(
        "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, account_balance REAL, "
        "credit_limit REAL, ytd_sales REAL, last_ytd_sales NUMERIC, rating INTEGER);"
        "INSERT INTO customers VALUES ('1001', 'KAY', 0, 500, 0, 0, 1)");
  }));
  for (const char* key :
       {"account_balance", "credit_limit", "ytd_sales", "last_ytd_sales", "rating", "balance"}) {
    for (const char* value : {"\"inf\"", "\"-Infinity\"", "\"nan\"", "\"1e300\"", "1.7e308"}) {
      const std::string body = fmt::format(R"({{"customer_id": "1001", "{}": {}}})", key, value);
      auto r = srv.post("/api/customer", body);
      EXPECT_EQ(r.status, 400) << body;
      EXPECT_EQ(r.body, "{\"error\": \"Invalid request\"}\n") << body;
    }
  }
  EXPECT_EQ(srv.db().scalar("SELECT account_balance || ' ' || credit_limit FROM customers"),
            "0.0 500.0");
  EXPECT_EQ(row_count(srv, "sales_history"), "0");
  // Names that begin like a figure are names.
  EXPECT_EQ(srv.post("/api/customer", R"({"customer_id": "1001", "name": "Infinity Lawn"})").status,
            200);
  EXPECT_EQ(srv.post("/api/customer", R"({"customer_id": "1001", "credit_limit": "2500"})").status,
            200);
}

// Texts that read as infinite or not-a-number, left in a taken-over file, are answered as
// null (and logged), never as a failed reply.
TEST(CustomerValues, TakenOverFiguresWithoutAJsonFormAnswerAsNull) {
  TestServer srv(seeded([](TestDb& db) {
    db.exec(
        "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT, account_balance, "
        "credit_limit);"
        "INSERT INTO customers VALUES ('1001', 'KAY', 'inf', 'nan'), ('1002', 'OWES', 12.5, 0)");
  }));
  auto one = srv.get("/api/customer?customer_id=1001");
  ASSERT_EQ(one.status, 200) << one.body;
  const json::value view = json::parse(one.body);
  EXPECT_TRUE(view.at("account_balance").is_null());
  EXPECT_TRUE(view.at("credit_limit").is_null());
  auto ar = srv.get("/api/ar-balances");
  EXPECT_EQ(ar.status, 200) << ar.body;
  EXPECT_NE(ar.body.find("OWES"), std::string::npos);
  EXPECT_TRUE(srv.log_contains(">> FIGURES WITHOUT A JSON FORM: "));
}

}  // namespace
}  // namespace kv::test
