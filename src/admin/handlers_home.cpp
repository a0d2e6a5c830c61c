// The home screen on the menu page: today's counter at a glance.
#include "admin/handlers.hpp"
#include "admin/sql_home.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "http/listing.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace kv::admin {

http::Response handleHome(const http::Request& /*req*/, const BackupRuns& runs) {
  const std::string today = today_mmddyyyy();
  store::Lease conn = store::db()->acquire();
  std::map<std::string, std::int64_t> by_tender;
  // Both queries add into one map, so a method found in both is summed once. The map also orders
  // the tender list by method name.
  for (const store::Statement& st : {sql::tenders_of_day(today), sql::untendered_of_day(today)}) {
    auto sums = store::read_rows(conn, st, sql::read_tender_sum);
    if (!sums.ok()) {
      logf(">> HOME FIGURES EXCEPTION: {}", sums.error);
      return http::json_error(500, "Failed to read today's figures");
    }
    // For example, cash of 1000 cents from tenders and 250 from untendered sales gives cash 1250.
    for (const sql::TenderSum& t : sums.rows) by_tender[t.method] += t.cents;
  }
  auto counts = store::read_one(conn, sql::day_counts(today), sql::read_day_counts);
  // Any failed read ends the reply with a logged 500; no partial figures are sent.
  if (!counts.value) {
    logf(">> HOME FIGURES EXCEPTION: {}", counts.error);
    return http::json_error(500, "Failed to read today's figures");
  }

  json::array tenders;
  for (const auto& [method, cents] : by_tender) {
    json::SortedObject t{{"method", json::value(method)},
                         {"amount", json::value(static_cast<double>(cents) / 100)}};
    tenders.push_back(json::to_json(t));
  }
  const BackupRuns::State state = runs.state();
  json::SortedObject backup{{"running", state.running}};
  // ok is null until a backup has finished since start-up, so the page can tell "never ran" from
  // "failed".
  backup["ok"] = state.last ? json::value(state.last->ok) : json::value(nullptr);
  backup["finished"] = json::value(state.last ? state.last->finished : "");
  const sql::DayCounts& c = *counts.value;
  return http::json_reply(json::SortedObject{
      {"date", json::value(today)},
      {"tenders", json::value(std::move(tenders))},
      {"sales", json::value(c.sales)},
      {"sales_total", json::value(c.sales_total)},
      {"returns", json::value(c.returns)},
      {"voids", json::value(c.voids)},
      {"open_web_orders", json::value(c.open_web_orders)},
      {"pickups_due", json::value(c.pickups_due)},
      {"backup", json::to_json(backup)},
  });
}

}  // namespace kv::admin
