// /api/psi/customer_search and /api/customer/history: read-only customer enquiries.
#include "common/format.hpp"
#include "customers/customer_sql.hpp"
#include "customers/customer_view.hpp"
#include "customers/handlers.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"
#include "store/schema.hpp"

#include <string>

namespace kv::customers {

http::Response handleCustomerSearchPSI(const http::Request& req) {
  const std::string text = to_upper(trim(req.param("name")));
  auto conn = store::db()->acquire();
  const store::ColumnSet columns = store::tableColumns(conn, "customers");
  if (columns.query_failed) return http::empty_list();

  const auto query = customer_search_query(columns, text);
  if (!query) return http::empty_list();
  auto c = conn.query(query->sql, query->params);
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
  auto c = conn.query(customer_history_sql(key), {id, id, id, id});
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
