#include "parts/part_sql.hpp"

#include "store/keys.hpp"

#include <fmt/format.h>

namespace kv::parts::sql {

// Every line whose part number contains the text, newest first. The leading ">= ''"
// holds for every non-NULL key and lets the substring test run over the narrow
// kv_sales_items_part_number index instead of the whole ledger.
std::string part_history_sql(std::string_view customer_key) {
  return fmt::format(
      "SELECT COALESCE(NULLIF(TRIM(h.invoice_number), ''), NULLIF(TRIM(i.sale_id), ''), "
      "'MAINT'), COALESCE(NULLIF(TRIM(h.sale_date), ''), 'UNKNOWN'), IFNULL(i.quantity, 0.0), "
      "IFNULL(i.sell_price, 0.0), IFNULL(i.line_total, 0.0), COALESCE(NULLIF(TRIM(c.name), ''), "
      "NULLIF(TRIM(h.customer_id), ''), 'SYSTEM UPDATE') "
      "FROM sales_items i LEFT JOIN sales_history h ON i.sale_id = h.sale_id "
      "LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = {} "
      "WHERE TRIM(UPPER(i.part_number)) >= '' AND (TRIM(UPPER(i.part_number)) = ? OR "
      "TRIM(UPPER(i.part_number)) LIKE '%' || ? || '%') "
      "AND IFNULL(h.invoice_number, '') NOT LIKE 'S-%' "
      "AND IFNULL(h.invoice_number, '') != 'YTD-INIT' "
      "ORDER BY h.sale_date DESC LIMIT 100",
      store::key_expr(customer_key, "c"));
}

}  // namespace kv::parts::sql
