/*
 * Picks which customers column each kind of statement treats as the customer key, judged from the
 * columns the table has. It also builds the TRIM(UPPER(...)) expressions that keys are compared
 * in. customer_key_columns gathers the three picks for indexing, and customer_keys gives them for
 * a live handle.
 */
#include "ledger/keys.hpp"

#include "store/columns.hpp"

#include <algorithm>

namespace kv::ledger {

std::string customer_record_key(const store::ColumnSet& customers) {
  return customers.contains("id") ? "id" : "customer_id";
}

std::string invoice_customer_key(const store::ColumnSet& customers) {
  std::string key = "customer_id";
  for (const std::string& name : customers.names()) {
    // Later matches overwrite earlier ones, so with id listed before cust_id in table order the
    // key is cust_id.
    if (name == "id" || name == "cust_id") key = name;
  }
  return key;
}

std::string customer_join_key(const store::ColumnSet& customers) {
  return customers.contains("customer_id") ? "customer_id" : customer_record_key(customers);
}

std::vector<std::string> customer_key_columns(const store::ColumnSet& customers) {
  std::vector<std::string> keys;
  for (std::string key : {customer_record_key(customers), invoice_customer_key(customers),
                          customer_join_key(customers)}) {
    // The record key can name customer_id even when the table lacks it, so the contains test drops
    // it, and the find drops repeats. Example: a table with only id yields just {id}.
    if (customers.contains(key) && std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

std::string key_expr(std::string_view column, std::string_view alias) {
  std::string sql = "TRIM(UPPER(";
  // Example: column customer_id with alias c gives TRIM(UPPER(c.<quoted customer_id>)).
  if (!alias.empty()) sql.append(alias).append(".");
  sql.append(store::quote_identifier(column)).append("))");
  return sql;
}

std::string key_match(std::string_view column, std::string_view alias) {
  return key_expr(column, alias) + " = TRIM(UPPER(?))";
}

CustomerKeys customer_keys(store::Lease& conn) {
  const store::ColumnSet customers = store::cached_columns(conn, "customers");
  return {customer_record_key(customers), invoice_customer_key(customers),
          customer_join_key(customers)};
}

}  // namespace kv::ledger
