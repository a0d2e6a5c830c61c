#include "customers/customer_sql.hpp"

#include "store/keys.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kv::customers {

namespace {

// cust_name too: takeover tables keep the account name there.
constexpr std::array<std::string_view, 7> kSearchable = {
    "name", "customer_name", "cust_name", "phone1", "phone2", "phone", "cust_phone"};

}  // namespace

std::string customer_match(std::string_view key) {
  return store::key_expr(key) + " = TRIM(UPPER(?))";
}

std::optional<SearchQuery> customer_search_query(const store::ColumnSet& columns,
                                                 const std::string& text) {
  if (text.empty()) return SearchQuery{"SELECT * FROM customers ORDER BY name ASC", {}};
  SearchQuery q;
  std::string conditions;
  for (const std::string& name : columns.names()) {
    if (std::find(kSearchable.begin(), kSearchable.end(), name) == kSearchable.end()) continue;
    if (!conditions.empty()) conditions += " OR ";
    conditions += store::quoteIdentifier(name) + " LIKE '%' || ? || '%'";
    q.params.push_back(text);
  }
  if (conditions.empty()) return std::nullopt;
  q.sql = "SELECT * FROM customers WHERE " + conditions + " LIMIT 50";
  return q;
}

// The IN list (the id itself and the ids of the accounts so named) only narrows the
// ledger to rows the condition after it can accept, so the kv_ indexes serve the lookup
// instead of a scan of every ledger row joined to its customer.
std::string customer_history_sql(std::string_view key) {
  const std::string c_key = store::key_expr(key, "c");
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

}  // namespace kv::customers
