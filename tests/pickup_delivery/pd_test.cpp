// Pickup and delivery tickets through /api/pd/submit, /api/pd/list, /api/pd/update,
// /api/pd/delete and /api/pd/alert.
#include "common/clock.hpp"
#include "pickup_delivery/handlers.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace kv::test {
namespace {

// Every column is TEXT, so each value is returned exactly as stored; a status or make left NULL in
// a row decides whether the list can read that row.
const char* const kCreateTickets =
    "CREATE TABLE pd_tickets (ticket_id TEXT PRIMARY KEY, customer_id TEXT, "
    "customer_name TEXT, phone TEXT, address TEXT, pickup_date TEXT, make TEXT, model TEXT, "
    "work_desc TEXT, status TEXT, created_at TEXT, delivery_date TEXT)";

// The seed runs before the server starts; `rows` is moved into the lambda so it owns the SQL after
// this function returns, and an empty string creates only the table.
TestServerOptions with_tickets(std::string rows) {
  TestServerOptions o;
  o.seed = [rows = std::move(rows)](TestDb& db) {
    db.exec(kCreateTickets);
    if (!rows.empty()) db.exec(rows);
  };
  return o;
}

// boost::json's `at` throws when the key is missing, so a reply without `ticket_id` fails the test
// rather than yielding an empty id.
std::string id_of(const HttpResponse& r) {
  return std::string(boost::json::parse(r.body).at("ticket_id").as_string());
}

// The current whole second in the unit `ticket_id_at` takes, used to bracket the second the server
// read when it numbered a ticket.
std::int64_t now_seconds() {
  return unix_seconds(std::chrono::system_clock::now());
}

// `customer_id` carries surrounding spaces; the stored row keeps them (" c1 "), so submit does not
// trim it.
constexpr std::string_view kTicket =
    R"({"customer_id":" c1 ","customer_name":"JANE","phone":"555","address":"1 MAIN",)"
    R"("pickup_date":"01/02/2026","make":"HUSQVARNA","model":"YTH","work_desc":"BLADES"})";

// The id is the last five digits of the second, zero-padded: 1767225599 gives 25599 and 1767200003
// gives 00003.
TEST(PickupTickets, IdFromTheClock) {
  EXPECT_EQ(pickup_delivery::ticket_id_at(1767225599), "PD-25599");
  EXPECT_EQ(pickup_delivery::ticket_id_at(1767200003), "PD-00003");
}

TEST(PickupTickets, CreateChangeAndList) {
  TestServer s(with_tickets(""));
  const std::int64_t before = now_seconds();
  auto r = s.post("/api/pd/submit", kTicket);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string id = id_of(r);
  EXPECT_EQ(r.body, "{\"success\":true,\"ticket_id\":\"" + id + "\"}\n");
  // Every second from before the post to after it is turned into an id, so the check holds even
  // when the request crosses a second boundary.
  std::set<std::string> clock_ids;
  for (std::int64_t t = before; t <= now_seconds(); ++t)
    clock_ids.insert(pickup_delivery::ticket_id_at(t));
  EXPECT_TRUE(clock_ids.count(id)) << id;

  // created_at is 19 characters whose first 10 are today's MM/DD/YYYY, matching the form
  // "01/01/2026 10:00:00" used below.
  auto row = s.db().rows(
      "SELECT customer_id, status, length(created_at), substr(created_at, 1, 10) "
      "FROM pd_tickets");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0],
            (std::vector<std::optional<std::string>>{" c1 ", "PENDING", "19", today_mmddyyyy()}));

  // A change keeps status and creation time; an unknown id still succeeds.
  s.db().exec("UPDATE pd_tickets SET status = 'PICKED UP', created_at = '01/01/2026 10:00:00'");
  // Fields left out of the resubmission come back empty in the list, so a change overwrites every
  // field rather than merging, while status and created_at keep the values set directly above.
  r = s.post("/api/pd/submit",
             R"({"ticket_id":")" + id + R"(","customer_name":"JOE","make":"STIHL"})");
  EXPECT_EQ(r.body, "{\"success\":true,\"ticket_id\":\"" + id + "\"}\n");
  EXPECT_EQ(s.post("/api/pd/submit", R"({"ticket_id":"PD-NONE"})").status, 200);
  EXPECT_EQ(s.get("/api/pd/list").body,
            "[{\"address\":\"\",\"created_at\":\"01/01/2026 10:00:00\",\"customer_id\":\"\","
            "\"customer_name\":\"JOE\",\"delivery_date\":\"\",\"make\":\"STIHL\",\"model\":\"\","
            "\"phone\":\"\",\"pickup_date\":\"\",\"status\":\"PICKED UP\",\"ticket_id\":\"" +
                id + "\",\"work_desc\":\"\"}]\n");
}

TEST(PickupTickets, TakenClockNumberMovesToTheNextFree) {
  // Every number from 2 s before now to 10 s after is taken.
  const std::int64_t now = now_seconds();
  // Thirteen closed tickets take the ids for now-2 through now+10; the server must step forward
  // past all of them and land on now+11.
  std::string rows = "INSERT INTO pd_tickets (ticket_id, status) VALUES ";
  // A comma goes before every tuple but the first, so the VALUES list stays valid SQL.
  for (std::int64_t t = now - 2; t <= now + 10; ++t)
    rows +=
        fmt::format("{}('{}', 'CLOSED')", t > now - 2 ? "," : "", pickup_delivery::ticket_id_at(t));
  TestServer s(with_tickets(rows));
  auto r = s.post("/api/pd/submit", kTicket);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(id_of(r), pickup_delivery::ticket_id_at(now + 11));
}

TEST(PickupTickets, EveryNumberTakenIsRefused) {
  // The recursive CTE writes all 100000 ids from PD-00000 to PD-99999, leaving no free number for
  // the server to find.
  TestServer s(with_tickets(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
      "INSERT INTO pd_tickets (ticket_id) SELECT printf('PD-%05d', i) FROM n"));
  auto r = s.post("/api/pd/submit", kTicket);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\": \"Failed to save ticket\"}\n");
  EXPECT_TRUE(s.log_contains(">> PD TICKET SAVE ERROR: "));
}

TEST(PickupTickets, ListOrderStatusChangeAndDelete) {
  TestServer s(with_tickets(
      "INSERT INTO pd_tickets VALUES "
      "('PD-1', '', 'A', '', '', '', '', '', '', 'CLOSED', '01/05/2026 09:00:00', NULL),"
      "('PD-2', '', 'B', '', '', '', '', '', '', 'PENDING', '01/05/2026 09:00:00', 'X'),"
      "('PD-3', '', 'C', '', '', '', '', '', '', 'PICKED UP', '01/06/2026 09:00:00', ''),"
      "('PD-4', '', 'D', '', '', '', '', '', '', 'PENDING', '12/31/2025 09:00:00', ''),"
      "('PD-5', '', 'E', '', '', '', NULL, '', '', 'PENDING', '01/07/2026 09:00:00', ''),"
      "('PD-6', '', 'F', '', '', '', '', '', '', 'closed', '01/07/2026 09:00:00', ''),"
      "('PD-7', '', 'G', '', '', '', '', '', '', NULL, '01/08/2026 09:00:00', '')"));
  auto ids = [&] {
    std::vector<std::string> out;
    const boost::json::value list = boost::json::parse(s.get("/api/pd/list").body);
    for (const auto& t : list.as_array()) out.emplace_back(t.at("ticket_id").as_string());
    return out;
  };
  // PENDING, PICKED UP, the rest; newest first by the calendar (January of this year before
  // December of the last). PD-5 (NULL make) and PD-7 (NULL status) cannot be read.
  EXPECT_EQ(ids(), (std::vector<std::string>{"PD-2", "PD-4", "PD-3", "PD-6", "PD-1"}));

  // A status change without a delivery date clears it.
  EXPECT_EQ(s.post("/api/pd/update", R"({"ticket_id":"PD-2","status":"CLOSED"})").body,
            "{\"success\":true}\n");
  // Concatenating with NULL would make the whole value NULL, so "CLOSED[]" shows the old 'X' was
  // replaced by an empty string, not by NULL.
  EXPECT_EQ(s.db().scalar("SELECT status || '[' || delivery_date || ']' FROM pd_tickets "
                          "WHERE ticket_id = 'PD-2'"),
            "CLOSED[]");
  EXPECT_EQ(s.get("/api/pd/update").body, "");
  // A non-string status is refused as an invalid request.
  EXPECT_EQ(s.post("/api/pd/update", R"({"status":5})").body, "{\"error\": \"Invalid request\"}\n");

  // PD-6's lowercase 'closed' is refused like PD-3's PICKED UP, so the status check is
  // case-sensitive; an unknown id gets the same 400.
  for (const char* id : {"PD-6", "PD-3", "PD-99"}) {
    auto r = s.request("DELETE", std::string("/api/pd/delete?ticket_id=") + id);
    EXPECT_EQ(r.status, 400) << id;
    EXPECT_EQ(r.body, "{\"error\": \"Ticket must be CLOSED to delete\"}\n");
  }
  // A POST gets an empty body and deletes nothing: the DELETE that follows still finds PD-1, where
  // the missing PD-99 above was refused.
  EXPECT_EQ(s.post("/api/pd/delete?ticket_id=PD-1", "").body, "");
  EXPECT_EQ(s.request("DELETE", "/api/pd/delete?ticket_id=PD-1").body, "{\"success\":true}\n");
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM pd_tickets WHERE ticket_id = 'PD-1'"), "0");
}

TEST(PickupTickets, AlertOnlyForTodayWrittenMMDDYYYY) {
  const std::string today = today_mmddyyyy();
  // M/D/YYYY without leading zeros: today's date with them stripped, when it has any.
  std::string loose = std::to_string(std::stoi(today.substr(0, 2))) + "/" +
                      std::to_string(std::stoi(today.substr(3, 2))) + today.substr(5);
  // When today has no leading zeros to strip, `loose` equals `today`, so PD-4 gets a past date
  // instead and still does not match.
  TestServer s(with_tickets(
      fmt::format("INSERT INTO pd_tickets (ticket_id, customer_name, pickup_date, status) VALUES "
                  "('PD-1', 'JANE', '{0}', 'PENDING'), ('PD-2', NULL, '{0}', 'PENDING'), "
                  "('PD-3', 'DONE', '{0}', 'PICKED UP'), ('PD-4', 'LOOSE', '{1}', 'PENDING')",
                  today, loose == today ? "01/01/1999" : loose)));
  // PD-2's NULL name is reported as UNKNOWN; PD-3 is excluded for being PICKED UP, and PD-4 for
  // its M/D/YYYY date.
  EXPECT_EQ(s.get("/api/pd/alert").body, "{\"count\":2,\"names\":[\"JANE\",\"UNKNOWN\"]}\n");
  s.db().exec("DELETE FROM pd_tickets WHERE ticket_id IN ('PD-1', 'PD-2')");
  // With no match, `names` is null rather than an empty array.
  EXPECT_EQ(s.get("/api/pd/alert").body, "{\"count\":0,\"names\":null}\n");
}

TEST(PickupTickets, BadRequests) {
  TestServer s(with_tickets(""));
  EXPECT_EQ(s.get("/api/pd/submit").body, "{\"error\": \"Method not allowed\"}\n");
  // A number where a string is expected fails the whole payload, and the count below shows no row
  // was written.
  auto r = s.post("/api/pd/submit", R"({"phone":5551234})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\": \"Invalid payload\"}\n");
  EXPECT_EQ(s.db().scalar("SELECT COUNT(*) FROM pd_tickets"), "0");
}

}  // namespace
}  // namespace kv::test
