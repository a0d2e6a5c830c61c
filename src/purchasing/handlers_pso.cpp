// The suggested order: stock parts whose ideal stock, from this year's sales, is above
// what is on hand.
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "purchasing/handlers.hpp"
#include "purchasing/records.hpp"
#include "purchasing/sql.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/schema.hpp"

#include <cmath>
#include <string>

namespace kv::purchasing {

namespace {

void ensure_pso_columns(store::Lease& conn) {
  store::ColumnSet cols = store::cached_columns(conn, "parts");
  store::ensureColumn(conn, "parts", cols, "source", "TEXT");
  store::ensureColumn(conn, "parts", cols, "description", "TEXT");
  store::ensureColumn(conn, "parts", cols, "cost", "REAL");
  store::ensureColumn(conn, "parts", cols, "quantity_on_hand", "REAL");
  store::ensureColumn(conn, "parts", cols, "stock_type", "TEXT DEFAULT 'ST'");
  store::ensureColumn(conn, "parts", cols, "ytd_sales", "REAL DEFAULT 0.0");
  store::ensureColumn(conn, "parts", cols, "order_number", "TEXT");
  store::ensureColumn(conn, "parts", cols, "on_order", "REAL DEFAULT 0.0");
}

// A quarter of this year's sales, rounded up from .01, at least 2; 1 with no sales.
double ideal_stock(double ytd_sales) {
  if (ytd_sales <= 0) return 1;
  const double ideal = std::trunc(ytd_sales * 0.25 + 0.99);
  return ideal < 2 ? 2 : ideal;
}

}  // namespace

http::Response handlePSOReport(const http::Request& req) {
  std::string source = trim(to_upper(req.param("source")));
  if (source == "ALL") source.clear();
  const bool inc_zero = trim(to_upper(req.param("inc_zero"))) == "Y";

  store::Lease conn = store::db()->acquire();
  ensure_pso_columns(conn);
  auto found =
      store::read_rows(conn, sql::suggested_order(source), sql::read_pso_row,
                       [](const std::string& error) { logf(">> PSO ROW SCAN ERROR: {}", error); });
  if (!found.ok()) return http::failed_listing("PSO QUERY ERROR", found.error);

  json::array reply;
  for (sql::PSORow& row : found.rows) {
    const std::string type = to_upper(trim(row.stock_type));
    if (type != "ST" && !type.empty()) continue;
    if (!inc_zero && row.item.qty_on_hand > 0) continue;
    // What is already on order is shown, not subtracted.
    row.item.suggested_qty = ideal_stock(row.ytd_sales) - row.item.qty_on_hand;
    if (row.item.suggested_qty > 0) reply.push_back(json::to_json(row.item));
  }
  return http::json_reply(reply);
}

}  // namespace kv::purchasing
