#pragma once
// The drawer: what the money rows (kv_money) say each tender should hold since the last
// close, and the closes themselves with the counted amounts, kept for reprinting.
#include "ledger/money.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

// The tenders a drawer holds and a clerk counts; ACCOUNT is owed, not held.
inline constexpr std::string_view kDrawerMethods[] = {kTenderCash, "CHECK", "CARD", "OTHER"};

// One tender's money. Sales, payments and the rest (refunds, voids: whatever else moved
// it) add up to the net; expected is the net plus, for cash, the opening float.
struct DrawerLine {
  std::string method{};
  double sales = 0;
  double payments = 0;
  double refunds = 0;
  double net = 0;
  double expected = 0;
  double counted = 0;
  double over_short = 0;  // counted less expected
};
BOOST_DESCRIBE_STRUCT(DrawerLine, (),
                      (method, sales, payments, refunds, net, expected, counted, over_short))

// An X report (close_id 0) or a Z close.
struct DrawerReport {
  std::int64_t close_id = 0;
  std::string opened_at{};  // the previous close's time; empty before the first
  std::string closed_at{};
  std::string sale_date{};         // the day of the close
  std::int64_t last_money_id = 0;  // the last money row counted
  std::int64_t moves = 0;
  double opening_float = 0;
  double cash_tendered = 0;
  double change_given = 0;
  double on_account = 0;  // charged to accounts, not in the drawer
  double next_float = 0;
  std::string clerk_id{};
  std::vector<DrawerLine> lines{};
};
BOOST_DESCRIBE_STRUCT(DrawerReport, (),
                      (close_id, opened_at, closed_at, sale_date, last_money_id, moves,
                       opening_float, cash_tendered, change_given, on_account, next_float, clerk_id,
                       lines))

void ensure_drawer_tables(store::Lease& conn);

// What the drawer should hold now: every money row after the last close's last one. Run
// in the close's transaction, the rows it counts are exactly those the close records.
store::One<DrawerReport> drawer_since_close(store::Lease& conn);

// Stores a close with its counted lines; its id.
store::One<std::int64_t> write_close(store::Lease& conn, const DrawerReport& z);
// A stored close; the last one for id 0.
store::One<DrawerReport> read_close(store::Lease& conn, std::int64_t id);

// One day's money by tender (the rows of that ledger day, whatever drawer they fell in).
store::One<DrawerReport> tenders_of_day(store::Lease& conn, const std::string& sale_date);

}  // namespace kv::ledger
