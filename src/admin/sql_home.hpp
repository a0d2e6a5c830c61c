#pragma once
// The figures of the menu page's home screen (handlers_home.cpp): today's counter at a
// glance.
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>

namespace kv::admin::sql {

// The drawer's rows of the day by tender: method, net cents (refunds and voids subtracted).
store::Statement tenders_of_day(const std::string& date);
// The day's posted invoices the drawer has no rows for (posted before tenders were kept),
// by the tender their sale type stands for: account for sale type "2", else cash.
store::Statement untendered_of_day(const std::string& date);
struct TenderSum {
  std::string method;
  std::int64_t cents = 0;
};
BOOST_DESCRIBE_STRUCT(TenderSum, (), (method, cents))
inline constexpr auto read_tender_sum = store::read_record<TenderSum>;

// One row each of counts: the day's sales (posted, no returns, no voids) and their total,
// returns, voids; the open web orders and the pickups due today.
store::Statement day_counts(const std::string& date);
struct DayCounts {
  std::int64_t sales = 0;
  double sales_total = 0;
  std::int64_t returns = 0;
  std::int64_t voids = 0;
  std::int64_t open_web_orders = 0;
  std::int64_t pickups_due = 0;
};
BOOST_DESCRIBE_STRUCT(DayCounts, (),
                      (sales, sales_total, returns, voids, open_web_orders, pickups_due))
inline constexpr auto read_day_counts = store::read_record<DayCounts, store::kTrimmedOrEmpty>;

}  // namespace kv::admin::sql
