// The daily cash report, the daily parts report and the summary report, for one day or
// one month of the ledger.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/records.hpp"
#include "invoicing/sql.hpp"
#include "ledger/keys.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

namespace {

using ledger::MaintenanceKind;

// Shared by all three reports, so each reads its period the same way.
std::string report_date(const http::Request& req) {
  return sql::report_date(trim(req.param("date")), today_mmddyyyy());
}

// The one row of an aggregate query as `columns` numbers: zeros when the query fails,
// with the reason in `error`.
std::vector<double> sums(store::Lease& conn, const store::Statement& st, std::size_t columns,
                         std::string* error = nullptr, bool* whole = nullptr) {
  // Accepts the row only when it has exactly `columns` numbers; a shorter or longer row is treated
  // as a failure.
  auto one = store::read_one(conn, st, sql::read_sums);
  if (one.value && one.value->size() == columns) return std::move(*one.value);
  if (error != nullptr) *error = one.value ? "sql: unexpected column count" : one.error;
  // `whole` is only ever cleared here, never set, so the caller starts it true and any failed read
  // leaves it false.
  if (whole != nullptr) *whole = false;
  // Zeros of the asked width, so callers can index without checks: 4 columns give {0,0,0,0}.
  return std::vector<double>(columns, 0.0);
}

// The year's sums of `whole_sums`, carried forward by `after` when they can be; read whole
// (and not kept) when the ledger cannot be marked.
std::vector<double> year_figures(store::Lease& conn, const std::optional<ledger::LedgerMark>& mark,
                                 ledger::CarriedSums& kept, const store::Statement& whole_sums,
                                 std::size_t columns, const std::vector<std::string>& walk,
                                 const ledger::CarriedSums::Carry& after, bool& whole) {
  // Without a mark nothing is carried: the year is summed from the whole statement.
  if (!mark) return sums(conn, whole_sums, columns, nullptr, &whole);
  auto found = kept.get(conn, *mark, whole_sums, walk, after);
  std::vector<double> figures;
  // Whole-number and real params both become doubles; a param of any other kind is skipped, which
  // shortens the list and trips the width check below.
  for (const store::Param& p : found.value_or(store::Params{})) {
    if (const auto* i = std::get_if<std::int64_t>(&p)) figures.push_back(static_cast<double>(*i));
    if (const auto* d = std::get_if<double>(&p)) figures.push_back(*d);
  }
  // A missing or mis-sized result gives zeros and clears `whole`: three figures for four columns
  // count as a failure.
  if (figures.size() == columns) return figures;
  whole = false;
  return std::vector<double>(columns, 0.0);
}

}  // namespace

// `whole` is an out flag that the reads clear on failure; `year` holds the two kept year-sum sets
// handed to year_figures.
http::Response handleDailyReport(const http::Request& req, bool& whole, YearSums& year) {
  const std::string date = report_date(req);
  store::Lease conn = store::db()->acquire();
  // One state of the file for the kept sums' mark and every figure.
  const ledger::ReadSnapshot snapshot(conn);
  const std::optional<ledger::LedgerMark> mark =
      snapshot.ok() ? ledger::ledger_mark(conn) : std::nullopt;

  std::string error;
  // Four columns in the order cash, labor, delivery, tax, as mapped into the reply below.
  const auto period = sums(conn, sql::period_sums(date), 4, &error, &whole);
  if (!error.empty()) logf(">> DCR SUMMARY ERROR: {}", error);
  // Cleared so the cost read's log line shows only its own error.
  error.clear();
  const auto retail_cost = sums(conn, sql::period_retail_and_cost(date), 2, &error, &whole);
  if (!error.empty()) logf(">> DCR COST ERROR: {}", error);
  const auto year_totals = year_figures(
      conn, mark, year.totals, sql::year_sums(date), 4, sql::year_sums_walk(),
      [&](store::Lease& c, const ledger::LedgerMark& from, const store::Params& kept) {
        // Captures `date` by reference and reads from the mark's header onward with the kept
        // params.
        return sql::year_sums_after(c, date, from.header, kept);
      },
      whole);
  const auto year_retail_cost = year_figures(
      conn, mark, year.retail_and_cost, sql::year_retail_and_cost(date), 2,
      sql::year_retail_and_cost_walk(),
      [&](store::Lease& c, const ledger::LedgerMark& from, const store::Params& kept) {
        return sql::year_retail_and_cost_after(c, date, from.header, kept);
      },
      whole);
  // A failed inventory read is not logged; it only clears `whole` and leaves 0.
  const double inventory = sums(conn, ledger::inventory_value(), 1, nullptr, &whole)[0];

  DailyCashReport reply;
  reply.total_cash = period[0];
  reply.parts_retail = retail_cost[0];
  reply.parts_cost = retail_cost[1];
  reply.labor_total = period[1];
  reply.delivery_total = period[2];
  reply.tax_total = period[3];
  reply.ytd_cash = year_totals[0];
  reply.ytd_parts_retail = year_retail_cost[0];
  reply.ytd_parts_cost = year_retail_cost[1];
  reply.ytd_labor = year_totals[1];
  reply.ytd_delivery = year_totals[2];
  reply.ytd_tax = year_totals[3];
  reply.inventory_value = inventory;
  return http::json_reply(json::to_json(reply));
}

http::Response handleDailyPartsReport(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  return http::listing(conn, sql::parts_report(report_date(req), ledger::customer_keys(conn).join),
                       sql::read_parts_report_line, "DPR QUERY ERROR");
}

http::Response handleSummaryReport(const http::Request& req) {
  const std::string date = report_date(req);
  store::Lease conn = store::db()->acquire();

  // final_total, subtotal, labor_charges, delivery_charges, tax_amount, row count
  const auto totals = sums(conn, sql::summary_sums(date), 6);
  // Indexes follow the column order listed above: 1 subtotal, 2 labor, 3 delivery.
  const double parts = totals[1], labor = totals[2], delivery = totals[3];
  // Gross leaves tax out: parts 100, labor 50, delivery 10 give 160, and a cost of 60 makes the
  // profit 100.
  const double gross = parts + labor + delivery;
  // Cost first, then quantity; like every read in this report, a failure leaves zeros with nothing
  // logged.
  const auto cost_qty = sums(conn, sql::summary_cost_and_quantity(date), 2);

  // Maintenance entries, told apart by transaction id prefix and activity text.
  auto count = [&](MaintenanceKind kind) -> std::int64_t {
    // Each call runs its own count query; the double from sums is truncated to a whole count.
    return static_cast<std::int64_t>(sums(conn, sql::maintenance_count(date, kind), 1)[0]);
  };

  SummaryResponse reply;
  SummarySales& sales = reply.sales;
  sales.gross = gross;
  sales.parts = parts;
  sales.labor = labor;
  sales.delivery = delivery;
  sales.tax = totals[4];
  sales.total_receipts = totals[0];
  sales.invoice_count = static_cast<std::int64_t>(totals[5]);
  sales.profit = gross - cost_qty[0];
  // Quantity first, then the four part maintenance counts in this order.
  reply.parts = {cost_qty[1], count(MaintenanceKind::PartAdded),
                 count(MaintenanceKind::PartDeleted), count(MaintenanceKind::PartChanged),
                 count(MaintenanceKind::Count)};
  reply.customers = {count(MaintenanceKind::CustomerAdded), count(MaintenanceKind::CustomerChanged),
                     count(MaintenanceKind::CustomerDeleted)};
  return http::json_reply(json::to_json(reply));
}

// Answers a default report rather than an error.
http::Response daily_report_failed(const http::Request& /*req*/) {
  return http::json_reply(json::to_json(DailyCashReport{}));
}

http::Response summary_report_failed(const http::Request& /*req*/) {
  return http::json_reply(json::to_json(SummaryResponse{}));
}

}  // namespace kv::invoicing
