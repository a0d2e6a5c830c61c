// The year-end rollover of the parts' and customers' year figures.
#include "admin/year_end.hpp"

#include "admin/sql.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <charconv>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace kv::admin {

namespace {

std::optional<int> recorded_year(store::Lease& conn) {
  auto value = store::read_one(conn, sql::setting(sql::kLastRolloverYear), sql::read_value).value;
  if (!value) return std::nullopt;
  const std::string text = trim(*value);
  int year = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return year;
}

bool record_year(store::Lease& conn, int year) {
  const std::string key(sql::kLastRolloverYear);
  return conn.exec(sql::delete_setting(key)) &&
         conn.exec(sql::insert_setting(key, std::to_string(year)));
}

enum class When { StartUp, NewYear };

// Parts, customers and the recorded year change in one transaction, so an invoice posted
// meanwhile counts in the same year for its parts and its customer. A table without
// last_year_sales keeps its figures (its error is logged) while the other rolls over.
void roll_over(int year, When when) {
  auto conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) {
    logf(">> EOY ERROR: {}", tx.error());
    return;
  }
  const std::optional<int> recorded = recorded_year(conn);
  if (when == When::StartUp) {
    if (!recorded) {
      // A database new to this check: its figures are taken to be this year's.
      if (!record_year(conn, year) || !tx.commit())
        logf(">> EOY ERROR: cannot record the rollover year {}", year);
      return;
    }
    if (*recorded >= year) return;
    logf(">> EOY CATCH-UP: last rollover was into {}; rolling over into {} now.", *recorded, year);
    log_line(">> EXECUTING END OF YEAR ROLLOVER...");
  } else if (recorded && *recorded >= year) {
    logf(">> EOY: rollover into {} already done.", year);
    return;
  }
  const store::ExecResult parts = conn.exec(sql::roll_parts());
  const store::ExecResult customers = conn.exec(sql::roll_customers());
  const bool recorded_now = record_year(conn, year);
  const store::ExecResult committed = recorded_now ? tx.commit() : store::ExecResult{};
  if (!committed) {
    logf(">> EOY ERROR: rollover not saved - {}",
         recorded_now ? committed.error : "cannot record the rollover year");
    return;
  }
  if (parts)
    log_line(">> EOY: Parts sales successfully rolled over.");
  else
    logf(">> EOY ERROR (PARTS): {}", parts.error);
  if (customers)
    log_line(">> EOY: Customer sales successfully rolled over.");
  else
    logf(">> EOY ERROR (CUSTOMERS): {}", customers.error);
  log_line(">> EOY ROLLOVER COMPLETE.");
}

std::string ymd_hms(const LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

}  // namespace

void catch_up_rollover(Clock& clock) {
  roll_over(local_time(clock.now()).year, When::StartUp);
}

void startEOYScheduler(Clock& clock, std::stop_token stop) {
  using namespace std::chrono_literals;
  for (;;) {
    const SystemTime now = clock.now();
    const int next_year = local_time(now).year + 1;
    const SystemTime target = from_local(next_year, 1, 1, 0, 0, 1);
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(target - now);
    logf(">> SYSTEM: EOY Scheduler is active. Sleeping for {} until {}", format_duration(left),
         ymd_hms(local_time(target)));
    if (!clock.sleep_for(left, stop)) return;
    log_line(">> EXECUTING END OF YEAR ROLLOVER...");
    roll_over(next_year, When::NewYear);
    if (!clock.sleep_for(24h, stop)) return;
  }
}

}  // namespace kv::admin
