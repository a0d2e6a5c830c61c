// /api/bf/auto-calc and /api/bf/init-ytd: the year's opening balance.
#include "admin/handlers.hpp"
#include "admin/records.hpp"
#include "admin/sql.hpp"
#include "common/clock.hpp"
#include "http/listing.hpp"
#include "ledger/figures.hpp"
#include "ledger/ledger.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

#include <vector>

namespace kv::admin {

namespace {

// The year's figures in the ledger without its opening record; a failed query counts 0.
struct Existing {
  sql::HeaderTotals header;
  sql::PartsTotals parts;
};

Existing existing_totals(store::Lease& conn, int year) {
  Existing e;
  if (auto h =
          store::read_one(conn, sql::existing_header_totals(year), sql::read_header_totals).value)
    e.header = *h;
  if (auto p =
          store::read_one(conn, sql::existing_parts_totals(year), sql::read_parts_totals).value)
    e.parts = *p;
  return e;
}

// One opening record per year: kOpening followed by the year, which set_year deletes and then
// writes again.
std::string opening_id(int year) {
  return fmt::format("{}{}", ledger::kOpening, year);
}

// Adds the year's opening record back onto the ledger's other totals, so GET shows the full year
// figures, the same targets a POST sends.
http::Response show_year(int year) {
  auto conn = store::db()->acquire();
  const Existing e = existing_totals(conn, year);
  const sql::OpeningAmounts a =
      store::read_one(conn, sql::opening_amounts(opening_id(year)), sql::read_opening_amounts)
          .value.value_or(sql::OpeningAmounts{});
  const double a_cost =
      store::read_one(conn, sql::opening_parts_cost(), sql::read_number).value.value_or(0);
  return http::json_reply(json::to_json(
      InitYTDRequest{e.parts.parts + a.parts, e.parts.cost + a_cost, e.header.labor + a.labor,
                     e.header.delivery + a.delivery, e.header.tax + a.tax}));
}

// The deletes, the header, the lines and the part's cost commit together: a failure or a
// second POST at the same time never leaves the year with its record half replaced.
http::Response set_year(const http::Request& req, int year) {
  InitYTDRequest t;
  if (!json::decode(req.body, t) || !ledger::figures_allowed(t))
    return http::json_error(400, "Invalid payload");
  const auto failed = [] {
    return http::json_error(500, "Failed to create initialization record");
  };

  auto conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return failed();
  // The existing totals exclude the opening record and are read inside the transaction, so the
  // differences below are taken against the figures this transaction sees.
  const Existing e = existing_totals(conn, year);
  // The opening record holds only the difference between target and ledger: a labor target of 5000
  // against 3200 already booked gives an opening labor of 1800.
  const double d_parts = t.parts_sales - e.parts.parts;
  const double d_cost = t.parts_cost - e.parts.cost;
  const double d_labor = t.labor - e.header.labor;
  const double d_delivery = t.delivery - e.header.delivery;
  const double d_tax = t.tax - e.header.tax;
  // The total is the sum of the four targets minus the cash already booked, so it may differ from
  // the sum of the four differences.
  const double d_total = (t.parts_sales + t.labor + t.delivery + t.tax) - e.header.cash;

  ledger::Entry opening{.kind = ledger::EntryKind::Opening,
                        .sale_id = opening_id(year),
                        .invoice_number = std::string(ledger::kOpeningNumber),
                        .sale_date = fmt::format("01/01/{}", year),
                        .customer_id = std::string(ledger::kOpeningCustomer),
                        .final_total = d_total,
                        .tax_amount = d_tax,
                        .status = std::string(ledger::kCompletedStatus),
                        .subtotal = d_parts,
                        .labor_charges = d_labor,
                        .delivery_charges = d_delivery,
                        .clerk_id = req.clerk_id};
  // The cost part: start-up gives every parts table the cost and stock_type it needs.
  std::vector<store::Statement> part_steps;
  // A cost-only change still adds a parts line, with an amount of 0, so that the part's cost steps
  // have a record to go with.
  if (d_parts != 0 || d_cost != 0) {
    opening.lines.push_back(
        {std::string(ledger::kYtdParts), std::string(ledger::kYtdPartsLine), 1, d_parts, d_parts});
    part_steps = {sql::insert_opening_part(d_cost), sql::update_opening_part_cost(d_cost)};
  }
  if (d_labor != 0)
    opening.lines.push_back(
        {std::string(ledger::kLabor), std::string(ledger::kYtdLaborLine), 1, d_labor, d_labor});
  if (d_delivery != 0)
    opening.lines.push_back({std::string(ledger::kDelivery), std::string(ledger::kYtdDeliveryLine),
                             1, d_delivery, d_delivery});
  // Every row or none: a year whose record lost a line would open with the wrong figures.
  if (!ledger::delete_entry(conn, opening.sale_id)) return failed();
  if (!ledger::write_entry(conn, opening)) return failed();
  for (const store::Statement& step : part_steps) {
    if (!conn.exec(step)) return failed();
  }
  if (!tx.commit()) return failed();
  return http::success_reply();
}

}  // namespace

// A failed query reports a sum of 0, not an error.
http::Response handleBFAutoCalc(const http::Request& /*req*/) {
  auto conn = store::db()->acquire();
  const double sum =
      store::read_one(conn, sql::customers_ytd_sum(), sql::read_number).value.value_or(0);
  return http::json_reply(json::SortedObject{{"ytd_customer_sum", sum}});
}

http::Response handleInitYTD(const http::Request& req) {
  // The year comes from the current local time, so early in January the new year's record is the
  // one shown or written.
  const int year = local_time(clock().now()).year;
  return req.method == "GET" ? show_year(year) : set_year(req, year);
}

}  // namespace kv::admin
