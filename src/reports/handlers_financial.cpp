// The financial statements: sales totals by account, the DFS report and the financial
// summary, for the current calendar year.
#include "common/log.hpp"
#include "reports/handlers.hpp"
#include "reports/records.hpp"
#include "reports/sql.hpp"
#include "store/db.hpp"
#include "store/ledger.hpp"
#include "store/row_reader.hpp"

#include <fmt/format.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::reports {

namespace {

// The first `columns` numbers of a one-row aggregate; zeros when it fails.
std::vector<double> figures(store::Lease& conn, const store::Statement& st, std::size_t columns) {
  auto one = store::read_one(conn, st, sql::read_numbers);
  if (one.value && one.value->size() >= columns) return std::move(*one.value);
  return std::vector<double>(columns, 0.0);
}

FinPeriodData period_texts(double sales, double cost) {
  const double margin = sales - cost;
  const double percentage = sales > 0 ? margin / sales * 100 : 0;
  return {fmt::format("{:.2f}", sales), fmt::format("{:.2f}", cost), fmt::format("{:.2f}", margin),
          fmt::format("{:.1f}", percentage)};
}

// The tax of each invoice number, taken from the first of its lines (lowest rowid) that a
// report counts: later lines of the same number add no tax.
class FirstOfEach {
 public:
  struct First {
    std::int64_t line = 0;
    double tax = 0;
    bool in_month = false;
  };
  void meet(const sql::YearLine& l, bool in_month = false) {
    auto [it, added] = firsts_.try_emplace(std::string(l.number));
    if (added || l.line < it->second.line) it->second = {l.line, *l.tax, in_month};
  }
  const std::unordered_map<std::string, First>& firsts() const { return firsts_; }

 private:
  std::unordered_map<std::string, First> firsts_;
};

http::Response query_failed() {
  return http::http_error(500, "DATABASE QUERY FAILED");
}

}  // namespace

http::Response handleFinTotals(const http::Request& /*req*/) {
  const sql::Today today = sql::today();
  store::Lease conn = store::db()->acquire();
  // The sums of each account code and stored sale date; a group whose sales or cost sum
  // is NULL (every value NULL) is left out.
  struct Group {
    double sales = 0, cost = 0;
    bool has_sales = false, has_cost = false;
    bool in_month = false;
  };
  std::map<std::pair<std::string_view, std::string>, Group> groups;
  std::string error;
  const bool read = sql::for_each_year_line(
      conn, today, true,
      [&](const sql::YearLine& l) {
        const std::string_view code = l.part_number == store::ledger::kLabor ? sql::kLaborAccount
                                      : l.part && l.part->wholegoods ? sql::kWholegoodsAccount
                                                                     : sql::kPartsAccount;
        auto [it, added] = groups.try_emplace({code, std::string(l.raw_date)});
        Group& g = it->second;
        if (added) g.in_month = l.in_month(today.month);
        if (l.line_total) g.sales += *l.line_total, g.has_sales = true;
        if (l.quantity) g.cost += *l.quantity * l.cost(), g.has_cost = true;
      },
      error);
  if (!read) {
    logf(">> SQLITE ENGINE ERROR (FIN TOTALS): {}", error);
    return query_failed();
  }
  struct Sums {
    double month_sales = 0, month_cost = 0, year_sales = 0, year_cost = 0;
  };
  std::map<std::string_view, Sums> by_code;
  for (std::string_view code : {sql::kWholegoodsAccount, sql::kPartsAccount, sql::kLaborAccount})
    by_code[code] = {};
  for (const auto& [key, g] : groups) {
    if (!g.has_sales || !g.has_cost) continue;
    Sums& s = by_code[key.first];
    s.year_sales += g.sales, s.year_cost += g.cost;
    if (g.in_month) s.month_sales += g.sales, s.month_cost += g.cost;
  }

  json::SortedObject reply;
  for (const auto& [code, s] : by_code)
    reply[std::string(code)] = json::to_json(AccountTotals{
        period_texts(s.month_sales, s.month_cost), period_texts(s.year_sales, s.year_cost)});
  return http::json_reply(reply);
}

http::Response handleDFSReport(const http::Request& /*req*/) {
  const sql::Today today = sql::today();
  store::Lease conn = store::db()->acquire();
  DFSReportResponse reply;
  reply.assets.inventory_valuation = figures(conn, store::ledger::inventory_value(), 1)[0];
  reply.assets.ar_customer = figures(conn, sql::receivables_as_real(), 1)[0];
  reply.assets.ar_workorders = 0;
  reply.assets.total_assets =
      reply.assets.ar_customer + reply.assets.inventory_valuation + reply.assets.ar_workorders;

  reply.monthly.resize(12);
  DFSYTD& ytd = reply.ytd;
  FirstOfEach first_tax;
  std::string error;
  const bool read = sql::for_each_year_line(
      conn, today, false,
      [&](const sql::YearLine& l) {
        if (!l.readable() || !l.part_number) return;
        const int m = l.month();
        if (m < 1 || m > 12) return;
        DFSMonth& month = reply.monthly[static_cast<std::size_t>(m - 1)];
        const double total = *l.line_total;
        if (*l.part_number == store::ledger::kLabor) {
          ytd.labor_revenue += total;
          month.labor_delivery += total;
        } else if (*l.part_number == store::ledger::kDelivery) {
          ytd.delivery_revenue += total;
          month.labor_delivery += total;
        } else {
          const double cost = *l.quantity * l.cost();
          ytd.parts_revenue += total;
          month.parts_revenue += total;
          ytd.cogs += cost;
          month.cogs += cost;
        }
        first_tax.meet(l);
      },
      error);
  if (!read) {
    logf(">> DFS SQLITE EXCEPTION: {}", error);
    return query_failed();
  }
  for (const auto& [number, first] : first_tax.firsts()) ytd.tax_collected += first.tax;
  ytd.operating_revenue = ytd.labor_revenue + ytd.parts_revenue + ytd.delivery_revenue;
  ytd.manual_adjustments = 0;
  ytd.cash_receipts = ytd.tax_collected + ytd.operating_revenue + ytd.manual_adjustments;
  ytd.gross_profit = ytd.operating_revenue - ytd.cogs;
  for (DFSMonth& month : reply.monthly)
    month.gross_profit = month.labor_delivery + month.parts_revenue - month.cogs;
  return http::json_reply(json::to_json(reply));
}

http::Response handleFinancialReport(const http::Request& req) {
  if (req.method != "GET") return http::http_error(405, "METHOD NOT ALLOWED");
  const sql::Today today = sql::today();
  store::Lease conn = store::db()->acquire();
  FinancialReport reply;
  reply.inventory_total = figures(conn, store::ledger::inventory_value(), 1)[0];
  reply.ar_balance = figures(conn, sql::receivables(), 1)[0];
  // The takings of the year not charged to an account, in place of a fixed figure.
  reply.cash_balance = figures(conn, sql::cash_takings(today), 1)[0];

  FirstOfEach first_tax;
  std::string error;
  const bool read = sql::for_each_year_line(
      conn, today, false,
      [&](const sql::YearLine& l) {
        if (!l.readable()) return;
        const double cost = *l.quantity * l.cost();
        reply.sales_ytd += *l.line_total;
        reply.cogs_ytd += cost;
        if (l.in_month(today.month)) {
          reply.sales_month += *l.line_total;
          reply.cogs_month += cost;
        }
        first_tax.meet(l, l.in_month(today.month));
      },
      error);
  if (!read) {
    logf(">> FIN REPORT ERROR: {}", error);
    return query_failed();
  }
  for (const auto& [number, first] : first_tax.firsts()) {
    reply.tax_ytd += first.tax;
    if (first.in_month) reply.tax_month += first.tax;
  }
  return http::json_reply(json::to_json(reply));
}

}  // namespace kv::reports
