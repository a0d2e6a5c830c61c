// The timed backup and the year-end rollover on a clock the test moves.
#include "common/clock.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// The server's tasks tell time by this clock while it lives.
class ClockAt {
 public:
  explicit ClockAt(SystemTime t) : clock(t) { set_clock(&clock); }
  ~ClockAt() { set_clock(nullptr); }
  // Moves on in steps, letting both tasks act on each.
  void run_for(std::chrono::nanoseconds total, std::chrono::nanoseconds step = 1s) {
    for (std::chrono::nanoseconds done{0}; done < total; done += step) {
      clock.advance(step);
      clock.wait_for_sleepers(2);
    }
  }
  ManualClock clock;
};

std::size_t count(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

TEST(TimedBackup, RunsOnceInTheConfiguredMinute) {
  ClockAt at(from_local(2026, 6, 10, 23, 29, 40));
  TestServer s;
  TempDir target;
  s.db().exec("INSERT INTO system_config VALUES ('backup_time', '23:30'), ('backup_drive', '" +
              target.path() + "/BK')");
  at.clock.wait_for_sleepers(2);
  at.run_for(20s);
  EXPECT_EQ(count(s.log_lines(), "Auto-Backup"), 0u);  // 23:30:00 not yet checked
  at.run_for(160s);                                    // to 23:32:40
  const auto lines = s.log_lines();
  EXPECT_EQ(count(lines,
                  ">> CRON CONTROLLER: Auto-Backup time match hit (23:30). Running "
                  "background sync..."),
            1u);
  EXPECT_EQ(count(lines, ">> CRON CONTROLLER: Automated background sync complete."), 1u);
  EXPECT_TRUE(std::filesystem::exists(target.path() + "/BK/PRM/KELVANE.db"));
  EXPECT_FALSE(std::filesystem::exists(target.path() + "/BK/PRM/KELVANE.db-wal"));
}

// With every copy failing (the drive a link to nowhere), the run says it failed and how
// many files, here and in the backup status, until a run that copies everything.
TEST(TimedBackup, AFailedRunSaysSoUntilAGoodOne) {
  ClockAt at(from_local(2026, 6, 10, 23, 29, 40));
  TestServer s;
  write_file(s.root() + "/PRG/MANUALS/m.pdf", "M");
  TempDir target;
  std::filesystem::create_symlink(target.path() + "/nowhere/BK", target.path() + "/BK");
  s.db().exec("INSERT INTO system_config VALUES ('backup_time', '23:30'), ('backup_drive', '" +
              target.path() + "/BK')");
  at.clock.wait_for_sleepers(2);
  at.run_for(160s);  // to 23:32:20
  auto lines = s.log_lines();
  EXPECT_EQ(count(lines, "Automated background sync complete"), 0u);
  EXPECT_EQ(count(lines,
                  ">> CRON CONTROLLER: Automated background sync FAILED: 2 of 2 files not "
                  "copied, 0 folders not read; first error: PRG/MANUALS/m.pdf: "),
            1u);
  auto status = object_of(s.get("/api/system/backup-status"));
  EXPECT_EQ(status.at("ok"), boost::json::value(false));
  EXPECT_EQ(jnum(status.at("failed_files")), 2);
  EXPECT_EQ(jstr(status.at("finished")).substr(0, 16), "06/10/2026 23:30");

  std::filesystem::remove(target.path() + "/BK");
  s.db().exec("UPDATE system_config SET value = '23:34' WHERE key = 'backup_time'");
  at.run_for(150s);  // to 23:34:50
  lines = s.log_lines();
  EXPECT_EQ(count(lines, ">> CRON CONTROLLER: Automated background sync complete."), 1u);
  status = object_of(s.get("/api/system/backup-status"));
  EXPECT_EQ(status.at("ok"), boost::json::value(true));
  EXPECT_EQ(jnum(status.at("failed_files")), 0);
  EXPECT_EQ(jstr(status.at("finished")).substr(0, 16), "06/10/2026 23:34");
  EXPECT_TRUE(std::filesystem::exists(target.path() + "/BK/PRM/KELVANE.db"));
}

// A drive from a taken-over store ("E:\\D3BACKUP") is relative here: it would be written
// into the working directory, often the web root. The day's run says so and writes nothing.
TEST(TimedBackup, ARelativeDriveIsRefusedOnceADay) {
  ClockAt at(from_local(2026, 6, 10, 23, 29, 40));
  TestServer s;
  s.db().exec(
      "INSERT INTO system_config VALUES ('backup_time', '23:30'), ('backup_drive', "
      "'E:\\D3BACKUP')");
  at.clock.wait_for_sleepers(2);
  at.run_for(180s);
  const auto lines = s.log_lines();
  EXPECT_EQ(count(lines,
                  ">> CRON CONTROLLER: Auto-Backup refused: E:\\D3BACKUP is not an "
                  "absolute path"),
            1u);
  EXPECT_EQ(count(lines, "Automated background sync complete"), 0u);
  EXPECT_FALSE(std::filesystem::exists("E:\\D3BACKUP"));
}

TEST(TimedBackup, NeverRunsForATimeWithoutItsLeadingZero) {
  ClockAt at(from_local(2026, 6, 10, 9, 4, 0));
  TestServer s;
  TempDir target;
  s.db().exec("INSERT INTO system_config VALUES ('backup_time', '9:05'), ('backup_drive', '" +
              target.path() + "')");
  at.clock.wait_for_sleepers(2);
  at.run_for(180s, 5s);
  EXPECT_EQ(count(s.log_lines(), "CRON CONTROLLER"), 0u);
  EXPECT_FALSE(std::filesystem::exists(target.path() + "/PRM"));
}

TestServerOptions ytd_masters(std::string_view recorded_year) {
  TestServerOptions o;
  o.seed = [recorded_year = std::string(recorded_year)](TestDb& db) {
    db.exec(
        "CREATE TABLE parts (part_number TEXT PRIMARY KEY, ytd_sales REAL, "
        "last_year_sales REAL);"
        "INSERT INTO parts VALUES ('A', 5, 1), ('B', NULL, 2);");
    db.exec("CREATE TABLE customers (customer_id TEXT PRIMARY KEY, ytd_sales REAL)");
    db.exec("INSERT INTO customers (customer_id, ytd_sales) VALUES ('C', 250)");
    if (!recorded_year.empty()) {
      db.exec(
          "CREATE TABLE system_config (key TEXT PRIMARY KEY, value TEXT);"
          "INSERT INTO system_config VALUES ('last_rollover_year', '" +
          recorded_year + "')");
    }
  };
  return o;
}

std::string parts_figures(TestDb& db) {
  std::string out;
  for (const auto& row :
       db.rows("SELECT part_number, ytd_sales, last_year_sales FROM parts ORDER BY 1"))
    for (const auto& v : row) out += v.value_or("NULL") + " ";
  return out;
}

TEST(YearEnd, RollsOverAtTheFirstSecondOfTheYear) {
  ClockAt at(from_local(2026, 12, 31, 23, 59, 0));
  TestServer s(ytd_masters(""));
  at.clock.wait_for_sleepers(2);
  EXPECT_EQ(count(s.log_lines(),
                  ">> SYSTEM: EOY Scheduler is active. Sleeping for 1m1s until "
                  "2027-01-01 00:00:01"),
            1u);
  EXPECT_TRUE(s.db().scalar("SELECT value FROM system_config WHERE key = "
                            "'last_rollover_year'") == "2026");
  at.run_for(60s);
  EXPECT_EQ(count(s.log_lines(), "EXECUTING END OF YEAR ROLLOVER"), 0u);
  EXPECT_EQ(parts_figures(s.db()), "A 5.0 1.0 B NULL 2.0 ");
  at.run_for(1s);
  const auto lines = s.log_lines();
  const auto from = std::find(lines.begin(), lines.end(), ">> EXECUTING END OF YEAR ROLLOVER...");
  ASSERT_NE(from, lines.end());
  EXPECT_EQ(
      std::vector<std::string>(from, from + 4),
      (std::vector<std::string>{
          ">> EXECUTING END OF YEAR ROLLOVER...", ">> EOY: Parts sales successfully rolled over.",
          ">> EOY: Customer sales successfully rolled over.", ">> EOY ROLLOVER COMPLETE."}));
  EXPECT_EQ(parts_figures(s.db()), "A 0.0 5.0 B 0.0 0.0 ");
  EXPECT_TRUE(s.db().scalar("SELECT ytd_sales || ' ' || last_year_sales FROM customers") ==
              "0.0 250.0");
  EXPECT_TRUE(s.db().scalar("SELECT value FROM system_config WHERE key = "
                            "'last_rollover_year'") == "2027");
}

TEST(YearEnd, AStartJustAfterMidnightWaitsForTheNextYear) {
  ClockAt at(from_local(2027, 1, 1, 0, 0, 0) + 500ms);
  TestServer s(ytd_masters("2027"));
  at.clock.wait_for_sleepers(2);
  EXPECT_EQ(count(s.log_lines(), "Sleeping for 8760h0m0.5s until 2028-01-01 00:00:01"), 1u);
  at.run_for(2h, 10s);
  EXPECT_EQ(count(s.log_lines(), "ROLLOVER"), 0u);
  EXPECT_EQ(parts_figures(s.db()), "A 5.0 1.0 B NULL 2.0 ");
}

// Off over the new year: the first start rolls over once.
TEST(YearEnd, AStartAfterAMissedNewYearCatchesUp) {
  ClockAt at(from_local(2027, 3, 1, 9, 0, 0));
  TestServer s(ytd_masters("2025"));
  at.clock.wait_for_sleepers(2);
  const auto lines = s.log_lines();
  EXPECT_EQ(count(lines,
                  ">> EOY CATCH-UP: last rollover was into 2025; rolling over into 2027 "
                  "now."),
            1u);
  EXPECT_EQ(count(lines, ">> EOY: Parts sales successfully rolled over."), 1u);
  EXPECT_EQ(count(lines, ">> EOY: Customer sales successfully rolled over."), 1u);
  EXPECT_EQ(count(lines, ">> EOY ROLLOVER COMPLETE."), 1u);
  EXPECT_EQ(parts_figures(s.db()), "A 0.0 5.0 B 0.0 0.0 ");
  EXPECT_TRUE(s.db().scalar("SELECT ytd_sales || ' ' || last_year_sales FROM customers") ==
              "0.0 250.0");
  EXPECT_TRUE(s.db().scalar("SELECT value FROM system_config WHERE key = "
                            "'last_rollover_year'") == "2027");
}

TEST(Durations, PrintAsHoursMinutesAndSeconds) {
  const std::pair<std::chrono::nanoseconds, std::string_view> cases[] = {
      {0ns, "0s"},
      {61s, "1m1s"},
      {8759h + 59min + 58500ms, "8759h59m58.5s"},
      {2h, "2h0m0s"},
      {1500us, "1.5ms"},
      {999ns, "999ns"},
      {59s + 1ns, "59.000000001s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(format_duration(d), text);
}

}  // namespace
}  // namespace kv::test
