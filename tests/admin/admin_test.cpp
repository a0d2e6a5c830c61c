// Settings, operator login and database scan over real HTTP.
#include "common/clock.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>

namespace kv::test {
namespace {

TEST(Settings, DefaultsFillMissingAndEmptyValues) {
  TestServer server;
  // The rollover year the server records at start-up is a setting like any other.
  ASSERT_EQ(server.db().scalar("SELECT value FROM system_config WHERE key='last_rollover_year'"),
            std::to_string(local_time(std::chrono::system_clock::now()).year));
  server.db().exec("DELETE FROM system_config WHERE key = 'last_rollover_year'");
  EXPECT_EQ(server.get("/api/cntrl").body,
            "{\"company_name\":\"KELVANE POS\",\"screensaver_msg\":\"KELVANE 2026\","
            "\"screensaver_timeout\":\"5\",\"tax_rate\":\"6\"}\n");

  const HttpResponse saved = server.post(
      "/api/cntrl", R"({"company_name": "", "backup_time": "18:30", "screensaver_msg": null})");
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, "{\"success\":true}\n");
  EXPECT_EQ(saved.header("Content-Type"), "application/json");
  // Stored as sent; the empty name shows the default, null was saved as empty text.
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key='company_name'") == "");
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key='screensaver_msg'") ==
              "");
  server.db().exec("INSERT INTO system_config VALUES ('a_null', NULL), ('z_number', 42)");
  EXPECT_EQ(
      server.get("/api/cntrl").body,
      "{\"backup_time\":\"18:30\",\"company_name\":\"KELVANE POS\",\"screensaver_msg\":"
      "\"KELVANE 2026\",\"screensaver_timeout\":\"5\",\"tax_rate\":\"6\",\"z_number\":\"42\"}\n");

  // Saving again replaces; keys not posted stay.
  server.post("/api/cntrl", R"({"company_name": "ACME MOWERS"})");
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key='company_name'") ==
              "ACME MOWERS");
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key='backup_time'") ==
              "18:30");
}

TEST(Settings, BadBodiesAreRefusedAndSaveNothing) {
  TestServer server;
  for (const char* body :
       {R"({"company_name": "X", "backup_time": 5})", R"({"company_name": "X", "flag": true})",
        R"({"company_name": "X", "nested": {"a": "b"}})", R"({"company_name": "X", "list": ["a"]})",
        R"(["company_name"])", R"("text")", "{", "",
        // a tax rate the pages and the checkout could not read
        R"({"company_name": "X", "tax_rate": "6%"})", R"({"company_name": "X", "tax_rate": "-1"})",
        R"({"company_name": "X", "tax_rate": "101"})",
        R"({"company_name": "X", "tax_rate": "1e1"})",
        R"({"company_name": "X", "tax_rate": "6.2.5"})"}) {
    SCOPED_TRACE(body);
    const HttpResponse r = server.post("/api/cntrl", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"error\": \"Invalid request\"}\n");
  }
  EXPECT_TRUE(server.db().scalar("SELECT COUNT(*) FROM system_config WHERE key != "
                                 "'last_rollover_year'") == "0");
  // A JSON null body saves nothing and succeeds.
  EXPECT_EQ(server.post("/api/cntrl", "null").status, 200);
}

// The counter takes a whole number of the posted series or nothing; anything else would
// be read as 5001 or as a number that never advances.
TEST(Settings, InvoiceCounterMustBeAWholeNumberInRange) {
  TestServer server;
  for (const char* value : {"abc", "5001x", "0", "-4", "12.5", "1e5", "1000000000",
                            "9223372036854775807", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    const HttpResponse r =
        server.post("/api/cntrl",
                    fmt::format(R"({{"company_name": "X", "next_invoice_number": "{}"}})", value));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body,
              "{\"error\": \"Invalid next_invoice_number: a whole number from 1 to 999999999 or "
              "empty\"}\n");
  }
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM system_config WHERE key IN "
                               "('company_name', 'next_invoice_number')"),
            "0");
  for (const char* value : {"205025", " 999999999 ", ""})
    EXPECT_EQ(
        server.post("/api/cntrl", fmt::format(R"({{"next_invoice_number": "{}"}})", value)).status,
        200)
        << value;
}

TEST(Settings, StoreAddressPhoneAndTaxRate) {
  TestServer server;
  ASSERT_EQ(server
                .post("/api/cntrl", R"({"store_address": "1 Main St\nSpringfield", )"
                                    R"("store_phone": "555-0100", "tax_rate": " 8.25 "})")
                .status,
            200);
  const boost::json::object got = boost::json::parse(server.get("/api/cntrl").body).as_object();
  EXPECT_EQ(got.at("store_address"), "1 Main St\nSpringfield");
  EXPECT_EQ(got.at("store_phone"), "555-0100");
  EXPECT_EQ(got.at("tax_rate"), " 8.25 ");
  // Emptied, the rate shows its default again.
  ASSERT_EQ(server.post("/api/cntrl", R"({"tax_rate": ""})").status, 200);
  EXPECT_EQ(boost::json::parse(server.get("/api/cntrl").body).at("tax_rate"), "6");
}

TEST(Settings, OtherMethodsGetAnEmptyReply) {
  TestServer server;
  const HttpResponse r = server.request("DELETE", "/api/cntrl");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
}

TEST(Settings, AFailedSaveReportsFailureAndKeepsTheOldValues) {
  TestServer server;
  server.post("/api/cntrl", R"({"company_name": "OLD", "backup_drive": "E:\\"})");
  // A trigger that fails the insert of one key, as a full disk or a lock would.
  server.db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON system_config WHEN NEW.key = 'backup_drive' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const HttpResponse r =
      server.post("/api/cntrl", R"({"company_name": "NEW", "backup_drive": "F:\\"})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\": \"Failed to save settings\"}\n");
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key='company_name'") ==
              "OLD");
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key='backup_drive'") ==
              "E:\\");
}

class LoginTest : public ::testing::Test {
 protected:
  static TestServerOptions configured() {
    TestServerOptions o;
    o.operator_id = "KELVANE";
    o.operator_password = "Mower-42";
    return o;
  }
  TestServer server{configured()};
};

TEST_F(LoginTest, TrimmedUpperCasedIdAndExactPassword) {
  const HttpResponse ok =
      server.post("/api/login", R"({"operator_id": "  kelvane ", "password": " Mower-42 "})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(boost::json::parse(ok.body).at("success").as_bool());
  // Keys match without regard to letter case.
  EXPECT_TRUE(
      boost::json::parse(
          server.post("/api/login", R"({"OPERATOR_ID": "KELVANE", "Password": "Mower-42"})").body)
          .at("success")
          .as_bool());
}

TEST_F(LoginTest, FailuresAnswerTheSameAfterThePause) {
  const char* bodies[] = {
      R"({"operator_id": "KELVANE", "password": "mower-42"})",  // password case matters
      R"({"operator_id": "OTHER", "password": "Mower-42"})",
      R"({"operator_id": "KELVANE", "password": "Mower-4"})",
      R"({"operator_id": "KELVANE", "password": 42})",  // does not decode
      "not json",
      "",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = server.post("/api/login", body);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"message\":\"INVALID OPERATOR ID OR PASSWORD.\",\"success\":false}\n");
    // Not answered before the pause.
    EXPECT_GE(took, std::chrono::milliseconds(400));
  }
  EXPECT_EQ(server.get("/api/login").body, "");  // other methods: empty reply, no pause
}

TEST(Login, WithoutConfiguredCredentialsEveryLoginFails) {
  TestServerOptions options;
  options.operator_id = "";
  options.operator_password = "";
  TestServer server(options);
  for (const char* body : {R"({"operator_id": "", "password": ""})", "{}"}) {
    EXPECT_EQ(server.post("/api/login", body).body,
              "{\"message\":\"INVALID OPERATOR ID OR PASSWORD.\",\"success\":false}\n");
  }
}

TEST(ScanDb, FreshDatabaseAndQuotedNames) {
  TestServer server;
  const HttpResponse r = server.get("/api/scandb");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  const boost::json::object scan = boost::json::parse(r.body).as_object();
  std::string tables;
  // The server's own tables (kv_) are listed too; they grow with its features.
  for (const auto& [name, columns] : scan)
    if (!name.starts_with("kv_")) tables += std::string(name) + " ";
  EXPECT_EQ(tables,
            "customers parts pd_tickets po_items purchase_orders sales_history sales_items "
            "system_config ");
  for (const char* own : {"kv_money", "kv_audit", "kv_entry_clerks", "kv_voids", "kv_return_lines",
                          "kv_ledger_rewrites", "kv_clerks"})
    EXPECT_TRUE(scan.contains(own)) << own;
  EXPECT_EQ(boost::json::serialize(scan.at("system_config")), R"(["key","value"])");

  // A table whose name would break an unquoted PRAGMA is listed with its columns, in
  // their stored letter case.
  server.db().exec(R"(CREATE TABLE "odd"")name" ("Mixed Case" TEXT, b))");
  const std::string body = server.post("/api/scandb", "").body;
  EXPECT_NE(body.find(R"("odd\")name":["Mixed Case","b"])"), std::string::npos) << body;
}

}  // namespace
}  // namespace kv::test
