// Start-up: the fatal lines and their exit status, the online line, and the lines that
// say which secrets are missing (never the secrets themselves).
#include "common/text.hpp"
#include "server/options.hpp"
#include "server/server.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::test {
namespace {

bool any_line_starts_with(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.starts_with(prefix); });
}

TEST(Startup, MissingDatabaseDirectoryIsFatal) {
  const TempDir dir;
  const std::string root = dir.path() + "/no-such-root";
  {
    LogCapture log;
    ServerConfig config;
    config.port = 0;
    config.root = root;
    config.web_root = dir.path();
    server::Server server(config);
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(any_line_starts_with(log.lines(), "FATAL ERROR: Cannot reach DB - "));
    EXPECT_FALSE(log.contains("SYSTEM ONLINE"));
  }
  {
    LogCapture log;
    const std::string port_flag = "--port=0";
    const std::string root_flag = "--root=" + root;
    char* argv[] = {const_cast<char*>("kelvane-server"), const_cast<char*>(port_flag.c_str()),
                    const_cast<char*>(root_flag.c_str())};
    EXPECT_EQ(server::run_main(3, argv), 1);
    EXPECT_TRUE(any_line_starts_with(log.lines(), "FATAL ERROR: Cannot reach DB - "));
  }
}

TEST(Startup, CommandLineErrorsAndHelp) {
  LogCapture log;  // usage text goes to standard error on a bad flag
  char name[] = "kelvane-server";
  char bad[] = "--no-such-flag";
  char* bad_argv[] = {name, bad};
  EXPECT_EQ(server::run_main(2, bad_argv), 2);
  EXPECT_TRUE(log.contains("unknown flag \"--no-such-flag\""));
  testing::internal::CaptureStdout();
  char help[] = "--help";
  char* help_argv[] = {name, help};
  EXPECT_EQ(server::run_main(2, help_argv), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("--trusted-networks"), std::string::npos);
}

TEST(Startup, OnlineLineAndMissingSecrets) {
  TestServer server;
  const auto lines = server.log_lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "SYSTEM ONLINE: Kelvane POS is running on port :" + std::to_string(server.port())),
      lines.end());
  EXPECT_TRUE(server.log_contains("KELVANE_OPERATOR_ID or KELVANE_OPERATOR_PASSWORD is not set"));
  EXPECT_TRUE(server.log_contains("KELVANE_DEFAULT_WEB_PIN is not set"));
}

TEST(Startup, DefaultWebPinGoesToExistingCustomersAndIsNotLogged) {
  TestServerOptions options;
  options.operator_id = "BOSS";
  options.operator_password = "hunter2-secret";
  options.default_web_pin = "4821";
  options.seed = [](TestDb& db) {
    db.exec("CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT)");
    db.exec("INSERT INTO customers VALUES ('C1', 'ANN')");
  };
  TestServer server(options);
  EXPECT_TRUE(server.db().scalar("SELECT web_pin FROM customers WHERE customer_id = 'C1'") ==
              "4821");
  EXPECT_FALSE(server.log_contains("is not set"));
  for (const char* secret : {"hunter2-secret", "4821"}) EXPECT_FALSE(server.log_contains(secret));
}

// The declared type of each column of `table`, by lower-cased name.
std::map<std::string, std::string> column_types(TestDb& db, const std::string& table) {
  std::map<std::string, std::string> out;
  for (const auto& row : db.rows("PRAGMA table_info(" + table + ")"))
    out[to_lower(row[1].value_or(""))] = row[2].value_or("");
  return out;
}

// The part columns the postings, orders and counts write are there from start-up on, in a
// new database and in a taken-over one, whose own columns keep their declarations and
// whose rows read the new columns' defaults.
TEST(Startup, HandlerColumnsAreAddedToNewAndTakenOverDatabases) {
  struct Case {
    const char* name;
    std::function<void(TestDb&)> seed;
    const char* cost_type;
  } cases[] = {
      {"new", {}, "REAL"},
      {"taken over",
       [](TestDb& db) {
         db.exec(
             "CREATE TABLE parts (PART_NUMBER TEXT PRIMARY KEY, Cost TEXT);"
             "INSERT INTO parts VALUES ('A-1', '2.5')");
       },
       "TEXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer s(seeded(c.seed));
    auto parts = column_types(s.db(), "parts");
    const std::pair<const char*, const char*> part_columns[] = {
        {"customer_name", "TEXT"},    {"last_sale_date", "TEXT"}, {"last_invoice", "TEXT"},
        {"old_on_hand", "REAL"},      {"ytd_sales", "REAL"},      {"source", "TEXT"},
        {"bin_location", "TEXT"},     {"cost", c.cost_type},      {"stock_type", "TEXT"},
        {"pi_date", "TEXT"},          {"order_number", "TEXT"},   {"order_date", "TEXT"},
        {"quantity_on_hand", "REAL"}, {"on_order", "REAL"},       {"description", "TEXT"}};
    for (const auto& [column, type] : part_columns) EXPECT_EQ(parts[column], type) << column;
    if (!c.seed) continue;
    EXPECT_EQ(s.db().rows("SELECT cost, stock_type, ytd_sales FROM parts"),
              (std::vector<std::vector<std::optional<std::string>>>{{"2.5", "ST", "0.0"}}));
  }
}

TEST(Startup, SecondServerOnATakenPortFailsWithoutComingOnline) {
  TestServer first;
  const TempDir dir;
  std::filesystem::create_directories(dir.path() + "/PRM");
  LogCapture log;
  const std::string port = std::to_string(first.port());
  std::string flags[] = {"kelvane-server", "--port=" + port, "--root=" + dir.path(),
                         "--web-root=" + dir.path()};
  char* argv[] = {flags[0].data(), flags[1].data(), flags[2].data(), flags[3].data()};
  EXPECT_EQ(server::run_main(4, argv), 1);
  EXPECT_FALSE(log.contains("SYSTEM ONLINE"));
  // The year-end task logs its wait from its own thread, whenever it gets there.
  std::vector<std::string> lines;
  for (const std::string& line : log.lines())
    if (!line.starts_with(">> SYSTEM: EOY Scheduler")) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "FATAL ERROR: Server crashed - listen tcp :" + port + ": bind: address already in use");
  // The second server migrated its own database before it failed.
  TestDb db(dir.path() + "/PRM/KELVANE.db");
  EXPECT_TRUE(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'system_config'") == "1");
}

}  // namespace
}  // namespace kv::test
