#pragma once
// The customers statements. The key column is found per request (takeover tables name it
// `id`); keys are compared as TRIM(UPPER(...)) on both sides, the expression the
// kv_customers_<key> index is built on.
#include "store/db.hpp"
#include "store/schema.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kv::customers {

// The key column compared with one bound id.
std::string customer_match(std::string_view key);

// Customer search: all accounts by name for an empty text, else up to 50 whose name or
// phone columns (those the table has) contain the text. nullopt when there are none.
struct SearchQuery {
  std::string sql;
  store::Params params;
};
std::optional<SearchQuery> customer_search_query(const store::ColumnSet& columns,
                                                 const std::string& text);

// Customer history, customers joined on `key`: the id or name bound four times.
std::string customer_history_sql(std::string_view key);

}  // namespace kv::customers
