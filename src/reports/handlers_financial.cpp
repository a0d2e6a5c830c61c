// The financial statements: sales totals by account, the DFS report and the financial
// summary, for the current calendar year.
#include "common/log.hpp"
#include "ledger/ledger.hpp"
#include "reports/handlers.hpp"
#include "reports/records.hpp"
#include "reports/sql.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

namespace kv::reports {

namespace {

// The first `columns` numbers of a one-row aggregate; zeros, and `whole` false, when it
// fails.
std::vector<double> figures(store::Lease& conn, const store::Statement& st, std::size_t columns,
                            bool& whole) {
  // Asks read_one for the row's numbers; a row with more values than `columns` is returned whole,
  // and callers here only read index 0.
  auto one = store::read_one(conn, st, sql::read_numbers);
  if (one.value && one.value->size() >= columns) return std::move(*one.value);
  // `whole` is only ever cleared, never set back to true, so a caller that starts it true learns
  // whether any of several reads fell back to zeros.
  whole = false;
  return std::vector<double>(columns, 0.0);
}

// Margin is sales minus cost, and the percentage is margin over sales; it is 0 when sales are zero
// or negative, which avoids a division by zero. For example, sales 200 and cost 150 give "200.00",
// "150.00", "50.00" and "25.0".
FinPeriodData period_texts(double sales, double cost) {
  const double margin = sales - cost;
  const double percentage = sales > 0 ? margin / sales * 100 : 0;
  return {fmt::format("{:.2f}", sales), fmt::format("{:.2f}", cost), fmt::format("{:.2f}", margin),
          fmt::format("{:.1f}", percentage)};
}

http::Response query_failed() {
  return http::http_error(500, "DATABASE QUERY FAILED");
}

}  // namespace

// Used in routes.cpp as the busy reply of the financial routes, so a refused request gets the same
// 500 as a failed query.
http::Response financial_query_failed(const http::Request& /*req*/) {
  return query_failed();
}

http::Response handleFinTotals(const http::Request& /*req*/, bool& /*whole*/) {
  store::Lease conn = store::db()->acquire();
  auto found = store::read_rows(conn, sql::account_totals(sql::today()), sql::read_account_sums);
  if (!found.ok()) {
    logf(">> SQLITE ENGINE ERROR (FIN TOTALS): {}", found.error);
    return query_failed();
  }
  // Seeding the three account codes first gives each one a zero-figure entry in the reply even
  // when the year has no sales for it. Rows from the query then overwrite their seed.
  std::map<std::string, sql::AccountSums> by_code;
  for (std::string_view code : {sql::kWholegoodsAccount, sql::kPartsAccount, sql::kLaborAccount})
    by_code[std::string(code)] = {};
  for (const auto& sums : found.rows) by_code[sums.code] = sums;

  json::SortedObject reply;
  for (const auto& [code, s] : by_code)
    reply[code] = json::to_json(AccountTotals{period_texts(s.month_sales, s.month_cost),
                                              period_texts(s.year_sales, s.year_cost)});
  return http::json_reply(reply);
}

// A failed single-figure read leaves a zero and clears `whole` but still answers. A failed month
// query fails the whole request.
http::Response handleDFSReport(const http::Request& /*req*/, bool& whole) {
  store::Lease conn = store::db()->acquire();
  DFSReportResponse reply;
  reply.assets.inventory_valuation = figures(conn, ledger::inventory_value(), 1, whole)[0];
  reply.assets.ar_customer = figures(conn, sql::receivables_as_real(), 1, whole)[0];
  // Held at zero, so total_assets is receivables plus inventory.
  reply.assets.ar_workorders = 0;
  reply.assets.total_assets =
      reply.assets.ar_customer + reply.assets.inventory_valuation + reply.assets.ar_workorders;

  auto found = store::read_rows(conn, sql::dfs_months(sql::today()), sql::read_dfs_month);
  if (!found.ok()) {
    logf(">> DFS SQLITE EXCEPTION: {}", found.error);
    return query_failed();
  }
  // Twelve zeroed months exist before filling, so a month with no rows still appears; month m goes
  // to index m-1.
  reply.monthly.resize(12);
  DFSYTD& ytd = reply.ytd;
  for (const auto& m : found.rows) {
    // Month 0 is the tax row that dfs_months adds, and it feeds only the year figures.
    if (m.month == 0) {
      ytd.tax_collected += m.tax;
      continue;
    }
    if (m.month < 1 || m.month > 12) continue;
    DFSMonth& month = reply.monthly[static_cast<std::size_t>(m.month - 1)];
    month.labor_delivery = m.labor + m.delivery;
    month.parts_revenue = m.parts;
    month.cogs = m.cogs;
    ytd.labor_revenue += m.labor;
    ytd.delivery_revenue += m.delivery;
    ytd.parts_revenue += m.parts;
    ytd.cogs += m.cogs;
  }
  // For example, labour 100, parts 300, delivery 20, tax 30 and cogs 200 give operating revenue
  // 420, cash receipts 450 and gross profit 220.
  ytd.operating_revenue = ytd.labor_revenue + ytd.parts_revenue + ytd.delivery_revenue;
  ytd.manual_adjustments = 0;
  ytd.cash_receipts = ytd.tax_collected + ytd.operating_revenue + ytd.manual_adjustments;
  ytd.gross_profit = ytd.operating_revenue - ytd.cogs;
  // Done after the loop, so empty months get a gross profit of 0 as well.
  for (DFSMonth& month : reply.monthly)
    month.gross_profit = month.labor_delivery + month.parts_revenue - month.cogs;
  return http::json_reply(json::to_json(reply));
}

http::Response handleFinancialReport(const http::Request& /*req*/, bool& whole) {
  // Taken once, so cash_takings and financial_sums use the same year and month.
  const sql::Today today = sql::today();
  store::Lease conn = store::db()->acquire();
  FinancialReport reply;
  reply.inventory_total = figures(conn, ledger::inventory_value(), 1, whole)[0];
  reply.ar_balance = figures(conn, sql::receivables(), 1, whole)[0];
  // The takings of the year not charged to an account, in place of a fixed figure.
  reply.cash_balance = figures(conn, sql::cash_takings(today), 1, whole)[0];

  // Unlike `figures`, this read needs exactly six numbers; a short row or an error fails the
  // request instead of reporting zeros.
  auto sums = store::read_one(conn, sql::financial_sums(today), sql::read_numbers);
  if (!sums.value || sums.value->size() != 6) {
    logf(">> FIN REPORT ERROR: {}", sums.value ? "sql: unexpected column count" : sums.error);
    return query_failed();
  }
  const std::vector<double>& s = *sums.value;
  // The indexes follow the column order of the SELECT built by financial_sums.
  reply.sales_ytd = s[0];
  reply.cogs_ytd = s[1];
  reply.sales_month = s[2];
  reply.cogs_month = s[3];
  reply.tax_ytd = s[4];
  reply.tax_month = s[5];
  return http::json_reply(json::to_json(reply));
}

}  // namespace kv::reports
