// The daily cash report, the daily parts report and the summary report, for one day or
// one month of the ledger.
#include "common/clock.hpp"
#include "common/format.hpp"
#include "common/log.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/queries.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"
#include "store/row_reader.hpp"
#include "store/schema.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

namespace {

std::string report_date(const http::Request& req) {
  return queries::report_date(trim(req.param("date")), today_mmddyyyy());
}

// The one row of an aggregate query as numbers; nullopt with `error` on failure.
std::optional<std::vector<double>> sums(store::Lease& conn, const queries::Query& q,
                                        std::string& error) {
  auto c = conn.query(q.sql, q.params);
  if (!c.next()) {
    error = c.ok() ? "sql: no rows in result set" : c.error();
    return std::nullopt;
  }
  store::RowReader r(c.row());
  std::vector<double> values;
  for (int i = 0; i < c.row().size(); ++i) values.push_back(r.number(i));
  if (!r.ok()) {
    error = r.error();
    return std::nullopt;
  }
  return values;
}

std::optional<std::vector<double>> sums(store::Lease& conn, const queries::Query& q) {
  std::string ignored;
  return sums(conn, q, ignored);
}

}  // namespace

http::Response handleDailyReport(const http::Request& req) {
  const std::string date = report_date(req);
  store::Lease conn = store::db()->acquire();

  double cash = 0, labor = 0, delivery = 0, tax = 0, retail = 0, cost = 0;
  std::string error;
  if (auto v = sums(conn, queries::period_sums(date), error))
    cash = (*v)[0], labor = (*v)[1], delivery = (*v)[2], tax = (*v)[3];
  else
    logf(">> DCR SUMMARY ERROR: {}", error);
  if (auto v = sums(conn, queries::period_retail_and_cost(date), error))
    retail = (*v)[0], cost = (*v)[1];
  else
    logf(">> DCR COST ERROR: {}", error);
  double ytd_cash = 0, ytd_labor = 0, ytd_delivery = 0, ytd_tax = 0, ytd_retail = 0, ytd_cost = 0;
  if (auto v = sums(conn, queries::year_sums(date)))
    ytd_cash = (*v)[0], ytd_labor = (*v)[1], ytd_delivery = (*v)[2], ytd_tax = (*v)[3];
  if (auto v = sums(conn, queries::year_retail_and_cost(date)))
    ytd_retail = (*v)[0], ytd_cost = (*v)[1];
  double inventory = 0;
  if (auto v = sums(conn, {"SELECT IFNULL(SUM(CAST(quantity_on_hand AS REAL) * "
                           "CAST(cost AS REAL)), 0) FROM parts",
                           {}}))
    inventory = (*v)[0];

  json::object reply;
  reply["total_cash"] = cash;
  reply["parts_retail"] = retail;
  reply["parts_cost"] = cost;
  reply["labor_total"] = labor;
  reply["delivery_total"] = delivery;
  reply["tax_total"] = tax;
  reply["ytd_cash"] = ytd_cash;
  reply["ytd_parts_retail"] = ytd_retail;
  reply["ytd_parts_cost"] = ytd_cost;
  reply["ytd_labor"] = ytd_labor;
  reply["ytd_delivery"] = ytd_delivery;
  reply["ytd_tax"] = ytd_tax;
  reply["inventory_value"] = inventory;
  return http::json_reply(reply);
}

http::Response handleDailyPartsReport(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  const queries::Query q = queries::parts_report(
      report_date(req), store::customer_join_key(store::tableColumns(conn, "customers")));
  auto c = conn.query(q.sql, q.params);
  json::array reply;
  while (c.next()) {
    store::RowReader r(c.row());
    json::Map line;
    line["invoice_number"] = trim(r.nullable_text(0));
    line["sale_date"] = trim(r.nullable_text(1));
    line["part_number"] = trim(r.nullable_text(2));
    line["description"] = trim(r.nullable_text(3));
    line["qty"] = r.nullable_number(4);
    line["cost"] = r.nullable_number(5);
    line["price"] = r.nullable_number(6);
    line["extended"] = r.nullable_number(7);
    line["customer_name"] = trim(r.nullable_text(8));
    if (r.ok()) reply.push_back(json::to_object(line));
  }
  if (!c.ok()) {
    logf(">> DPR QUERY ERROR: {}", c.error());
    return http::empty_list();
  }
  return http::json_reply(reply);
}

http::Response handleSummaryReport(const http::Request& req) {
  const std::string date = report_date(req);
  store::Lease conn = store::db()->acquire();

  double receipts = 0, parts = 0, labor = 0, delivery = 0, tax = 0;
  std::int64_t invoices = 0;
  if (auto v = sums(conn, queries::summary_sums(date))) {
    receipts = (*v)[0], parts = (*v)[1], labor = (*v)[2], delivery = (*v)[3], tax = (*v)[4];
    invoices = static_cast<std::int64_t>((*v)[5]);
  }
  const double gross = parts + labor + delivery;
  double cost = 0, qty_sold = 0;
  if (auto v = sums(conn, queries::summary_cost_and_quantity(date)))
    cost = (*v)[0], qty_sold = (*v)[1];

  // Maintenance entries, told apart by transaction id prefix and activity text.
  auto count = [&](std::string_view clause) -> std::int64_t {
    auto v = sums(conn, queries::maintenance_count(date, clause));
    return v ? static_cast<std::int64_t>((*v)[0]) : 0;
  };

  json::object sales;
  sales["gross"] = gross;
  sales["parts"] = parts;
  sales["labor"] = labor;
  sales["delivery"] = delivery;
  sales["tax"] = tax;
  sales["total_receipts"] = receipts;
  sales["invoice_count"] = invoices;
  sales["profit"] = gross - cost;
  json::object part_counts;
  part_counts["qty_sold"] = qty_sold;
  part_counts["new_added"] =
      count(" AND h.sale_id LIKE 'MNT-%' AND h.customer_id = 'PART INITIAL CREATION'");
  part_counts["deleted"] =
      count(" AND h.sale_id LIKE 'DEL-%' AND h.customer_id LIKE 'PART PURGED:%'");
  part_counts["price_updates"] =
      count(" AND h.sale_id LIKE 'MNT-%' AND h.customer_id LIKE 'UPD:%'");
  part_counts["pi_counts"] = count(" AND h.sale_id LIKE 'PI-%'");
  json::object customers;
  customers["new_added"] =
      count(" AND h.sale_id LIKE 'CST-%' AND h.customer_id = 'CUSTOMER PROFILE CREATED'");
  customers["updated"] = count(" AND h.sale_id LIKE 'CST-%' AND h.customer_id LIKE 'UPD:%'");
  customers["deleted"] =
      count(" AND h.sale_id LIKE 'DEL-%' AND h.customer_id LIKE 'CUSTOMER PURGED:%'");

  json::object reply;
  reply["sales"] = std::move(sales);
  reply["parts"] = std::move(part_counts);
  reply["customers"] = std::move(customers);
  return http::json_reply(reply);
}

}  // namespace kv::invoicing
