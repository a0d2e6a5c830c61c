// /api/psi/customer_search and /api/customer/history: read-only customer enquiries.
#include "common/format.hpp"
#include "customers/customer_view.hpp"
#include "customers/handlers.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"
#include "store/schema.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace kv::customers {

namespace {

// cust_name too: takeover tables keep the account name there.
constexpr std::array<std::string_view, 7> kSearchable = {
    "name", "customer_name", "cust_name", "phone1", "phone2", "phone", "cust_phone"};

// Rows of one account, by its id or its exact name. The IN list (the id itself and the
// ids of the accounts so named) only narrows the ledger to rows the condition after it
// can accept, so the kv_ indexes serve the lookup instead of a scan of every row joined.
std::string history_sql(std::string_view customer_key) {
  const std::string c_key = store::key_expr(customer_key, "c");
  return fmt::format(
      "SELECT COALESCE(NULLIF(TRIM(h.invoice_number), ''), 'MAINT'), "
      "COALESCE(NULLIF(TRIM(h.sale_date), ''), 'UNKNOWN'), IFNULL(h.final_total, 0.0) "
      "FROM sales_history h LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = {} "
      "WHERE TRIM(UPPER(h.customer_id)) IN (SELECT TRIM(UPPER(?)) UNION ALL SELECT {} "
      "FROM customers c WHERE TRIM(UPPER(c.name)) = TRIM(UPPER(?))) "
      "AND (TRIM(UPPER(h.customer_id)) = TRIM(UPPER(?)) OR TRIM(UPPER(c.name)) = TRIM(UPPER(?))) "
      "AND h.invoice_number NOT LIKE 'S-%' AND h.invoice_number != 'YTD-INIT' "
      "ORDER BY h.sale_date DESC LIMIT 100",
      c_key, c_key);
}

}  // namespace

http::Response handleCustomerSearchPSI(const http::Request& req) {
  const std::string text = to_upper(trim(req.param("name")));
  auto conn = store::db()->acquire();
  const store::ColumnSet columns = store::tableColumns(conn, "customers");
  if (columns.query_failed) return http::empty_list();

  std::string sql = "SELECT * FROM customers ORDER BY name ASC";
  store::Params params;
  if (!text.empty()) {
    std::string conditions;
    for (const std::string& name : columns.names()) {
      if (std::find(kSearchable.begin(), kSearchable.end(), name) == kSearchable.end()) continue;
      if (!conditions.empty()) conditions += " OR ";
      conditions += store::quoteIdentifier(name) + " LIKE '%' || ? || '%'";
      params.push_back(text);
    }
    if (conditions.empty()) return http::empty_list();
    sql = "SELECT * FROM customers WHERE " + conditions + " LIMIT 50";
  }
  auto c = conn.query(sql, params);
  json::array views;
  while (c.next()) views.push_back(json::to_object(customer_view(c.row().map())));
  if (!c.ok()) return http::empty_list();
  return http::json_reply(views);
}

http::Response handleCustomerHistory(const http::Request& req) {
  std::string id = to_upper(trim(req.param("customer_id")));
  if (id.empty()) id = to_upper(trim(req.param("customer")));
  if (id.empty()) return http::empty_list();

  auto conn = store::db()->acquire();
  const std::string key = store::customer_join_key(store::tableColumns(conn, "customers"));
  auto c = conn.query(history_sql(key), {id, id, id, id});
  json::array rows;
  while (c.next()) {
    auto number = c.row().text(0);
    auto date = c.row().text(1);
    auto total = c.row().number(2);
    if (!number || !date || !total) continue;
    json::object o;
    o["invoice_number"] = trim(*number);
    o["sale_date"] = trim(*date);
    o["final_total"] = *total;
    rows.push_back(std::move(o));
  }
  if (!c.ok()) return http::json_reply(json::array());
  return http::json_reply(rows);
}

}  // namespace kv::customers
