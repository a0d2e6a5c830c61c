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

#include <cmath>
#include <string>

namespace kv::purchasing {

namespace {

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
  return http::listing(conn, sql::suggested_order(source), sql::read_pso_row,
                       {.log_tag = "PSO QUERY ERROR", .row_log = "PSO ROW SCAN ERROR"},
                       [inc_zero](sql::PSORow& row) -> const PSOItem* {
                         const std::string type = to_upper(trim(row.stock_type));
                         if (type != "ST" && !type.empty()) return nullptr;
                         if (!inc_zero && row.item.qty_on_hand > 0) return nullptr;
                         // What is already on order is shown, not subtracted.
                         row.item.suggested_qty = ideal_stock(row.ytd_sales) - row.item.qty_on_hand;
                         return row.item.suggested_qty > 0 ? &row.item : nullptr;
                       });
}

}  // namespace kv::purchasing
