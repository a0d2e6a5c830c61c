// The daily cash report, the daily parts report and the summary report, for one day or
// one month of the ledger.
#include "common/clock.hpp"
#include "common/format.hpp"
#include "common/log.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/scan.hpp"
#include "store/db.hpp"
#include "store/ledger.hpp"
#include "store/ledger_periods.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

namespace {

// Left-pads with zeros to two characters, counting UTF-8 characters as the
// counter's format does.
std::string pad2(const std::string& s) {
  std::size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars >= 2 ? s : std::string(2 - chars, '0') + s;
}

// The report date: the parameter or today; M/D/YY and M/YY written out as MM/DD/20YY and
// MM/20YY.
std::string report_date(const http::Request& req) {
  std::string d = trim(req.param("date"));
  if (d.empty()) d = today_mmddyyyy();
  const auto p = ledger::date_pieces(d);
  if (p.size() == 3 && p[2].size() == 2) return pad2(p[0]) + "/" + pad2(p[1]) + "/20" + p[2];
  if (p.size() == 2 && p[1].size() == 2) return pad2(p[0]) + "/20" + p[1];
  return d;
}

// The sales_history rows h of a report: a WHERE clause and its arguments.
struct Selection {
  std::string where;
  store::Params params;
};

// The period's revenue rows.
Selection period_rows(const std::string& date) {
  ledger::Condition period = ledger::period_condition(date);
  return {period.sql + " AND " + ledger::revenue_filter(), std::move(period.params)};
}

// The year's revenue rows, with every opening balance whatever its date.
Selection year_rows(const std::string& year) {
  ledger::Condition y = ledger::year_condition(year);
  return {
      "(" + y.sql + " OR h.invoice_number = 'YTD-INIT') AND " + ledger::revenue_filter_no_opening(),
      std::move(y.params)};
}

// The part lines i of the selected rows, each costed from the part master p.
std::string part_lines(const Selection& rows, std::string_view more_joins = "") {
  return " FROM sales_history h JOIN sales_items i ON i.sale_id = h.sale_id "
         "LEFT JOIN parts p ON TRIM(UPPER(i.part_number)) = TRIM(UPPER(p.part_number))" +
         std::string(more_joins) + " WHERE " + rows.where + " AND " +
         ledger::parts_lines_filter("i");
}

// The one row of an aggregate query as numbers; nullopt with `error` on failure.
std::optional<std::vector<double>> sums(store::Lease& conn, const std::string& sql,
                                        const store::Params& params, std::string& error) {
  auto c = conn.query(sql, params);
  if (!c.next()) {
    error = c.ok() ? "sql: no rows in result set" : c.error();
    return std::nullopt;
  }
  RowReader r(c.row());
  std::vector<double> values;
  for (int i = 0; i < c.row().size(); ++i) values.push_back(r.number(i));
  if (!r.ok()) {
    error = r.error();
    return std::nullopt;
  }
  return values;
}

std::optional<std::vector<double>> sums(store::Lease& conn, const std::string& sql,
                                        const store::Params& params) {
  std::string ignored;
  return sums(conn, sql, params, ignored);
}

constexpr std::string_view kHeaderSums =
    "SELECT IFNULL(SUM(h.final_total), 0), IFNULL(SUM(h.labor_charges), 0), "
    "IFNULL(SUM(h.delivery_charges), 0), IFNULL(SUM(h.tax_amount), 0) FROM sales_history h "
    "WHERE ";
constexpr std::string_view kRetailAndCost =
    "SELECT IFNULL(SUM(i.line_total), 0), IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0)";

}  // namespace

http::Response handleDailyReport(const http::Request& req) {
  const std::string date = report_date(req);
  const Selection period = period_rows(date);
  const Selection year = year_rows(ledger::date_pieces(date).back());
  store::Lease conn = store::db()->acquire();

  double cash = 0, labor = 0, delivery = 0, tax = 0, retail = 0, cost = 0;
  std::string error;
  if (auto v = sums(conn, std::string(kHeaderSums) + period.where, period.params, error)) {
    cash = (*v)[0], labor = (*v)[1], delivery = (*v)[2], tax = (*v)[3];
  } else {
    logf(">> DCR SUMMARY ERROR: {}", error);
  }
  if (auto v = sums(conn, std::string(kRetailAndCost) + part_lines(period), period.params, error)) {
    retail = (*v)[0], cost = (*v)[1];
  } else {
    logf(">> DCR COST ERROR: {}", error);
  }
  double ytd_cash = 0, ytd_labor = 0, ytd_delivery = 0, ytd_tax = 0, ytd_retail = 0, ytd_cost = 0;
  if (auto v = sums(conn, std::string(kHeaderSums) + year.where, year.params))
    ytd_cash = (*v)[0], ytd_labor = (*v)[1], ytd_delivery = (*v)[2], ytd_tax = (*v)[3];
  if (auto v = sums(conn, std::string(kRetailAndCost) + part_lines(year), year.params))
    ytd_retail = (*v)[0], ytd_cost = (*v)[1];
  double inventory = 0;
  if (auto v = sums(conn,
                    "SELECT IFNULL(SUM(CAST(quantity_on_hand AS REAL) * CAST(cost AS REAL)), 0) "
                    "FROM parts",
                    {}))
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
  const Selection period = period_rows(report_date(req));
  // Lines of one invoice keep their entry order (rowid) within the stated order.
  const std::string sql =
      "SELECT h.invoice_number, h.sale_date, i.part_number, i.description, i.quantity, "
      "IFNULL(p.cost, 0.0), i.sell_price, i.line_total, "
      "COALESCE(NULLIF(TRIM(c.name), ''), NULLIF(TRIM(h.customer_id), ''), 'CASH SALE')" +
      part_lines(period,
                 " LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = "
                 "TRIM(UPPER(c.customer_id))") +
      " ORDER BY h.sale_date ASC, h.invoice_number ASC, i.rowid ASC";

  store::Lease conn = store::db()->acquire();
  auto c = conn.query(sql, period.params);
  json::array reply;
  while (c.next()) {
    RowReader r(c.row());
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
  const Selection period = period_rows(date);
  store::Lease conn = store::db()->acquire();

  double receipts = 0, parts = 0, labor = 0, delivery = 0, tax = 0;
  std::int64_t invoices = 0;
  if (auto v = sums(conn,
                    "SELECT IFNULL(SUM(h.final_total), 0), IFNULL(SUM(h.subtotal), 0), "
                    "IFNULL(SUM(h.labor_charges), 0), IFNULL(SUM(h.delivery_charges), 0), "
                    "IFNULL(SUM(h.tax_amount), 0), COUNT(h.sale_id) FROM sales_history h WHERE " +
                        period.where,
                    period.params)) {
    receipts = (*v)[0], parts = (*v)[1], labor = (*v)[2], delivery = (*v)[3], tax = (*v)[4];
    invoices = static_cast<std::int64_t>((*v)[5]);
  }
  const double gross = parts + labor + delivery;
  double cost = 0, qty_sold = 0;
  if (auto v = sums(conn,
                    "SELECT IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0), "
                    "IFNULL(SUM(i.quantity), 0)" +
                        part_lines(period),
                    period.params))
    cost = (*v)[0], qty_sold = (*v)[1];

  // Maintenance entries of the period, told apart by transaction id prefix and activity.
  const ledger::Condition day_or_month = ledger::period_condition(date);
  auto count = [&](std::string_view clause) -> std::int64_t {
    auto v = sums(conn,
                  "SELECT COUNT(*) FROM sales_history h WHERE " + day_or_month.sql +
                      " AND h.invoice_number = 'MAINT'" + std::string(clause),
                  day_or_month.params);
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
