#pragma once
// Key columns of the customers table. Takeover databases key it by `id` or `cust_id`
// instead of `customer_id`, and the statements that compare customer ids each pick the
// column their way; create_indexes indexes every column so picked.
#include "store/columns.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

// The customer record service's key: a column named id in any letter case, else
// customer_id.
std::string customer_record_key(const store::ColumnSet& customers);
// Invoice posting's key: customer_id unless the table has columns named id or cust_id
// (any letter case); then the last such in table order.
std::string invoice_customer_key(const store::ColumnSet& customers);
// The column ledger readers join customers on: customer_id, or the record key when the
// table has no customer_id (the join would otherwise fail and hide every row).
std::string customer_join_key(const store::ColumnSet& customers);
// The distinct key columns above that the table has.
std::vector<std::string> customer_key_columns(const store::ColumnSet& customers);

// TRIM(UPPER(<alias>.<quoted column>)): keys are always compared in this one form, which
// is also the form the kv_ expression indexes are built on.
std::string key_expr(std::string_view column, std::string_view alias = {});
// "<key_expr> = TRIM(UPPER(?))": a key column compared with one bound key.
std::string key_match(std::string_view column, std::string_view alias = {});

// The customers key columns as this database handle has them (cached_columns).
struct CustomerKeys {
  std::string record;   // customer_record_key
  std::string invoice;  // invoice_customer_key
  std::string join;     // customer_join_key
};
CustomerKeys customer_keys(store::Lease& conn);

}  // namespace kv::ledger
