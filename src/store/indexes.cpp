#include "store/indexes.hpp"

#include "common/log.hpp"
#include "store/keys.hpp"
#include "store/schema.hpp"

#include <string>
#include <string_view>

namespace kv::store {

namespace {

struct IndexDef {
  std::string_view name;
  std::string_view table;
  std::string_view sql;  // CREATE INDEX IF NOT EXISTS ...
};

// Each expression must match the statements' own text character for character, or
// SQLite will not use it.
constexpr IndexDef kIndexes[] = {
    {"kv_parts_part_number", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_part_number ON parts (TRIM(UPPER(part_number)))"},
    // The part lookup's newest open PO line.
    {"kv_po_items_part_number", "po_items",
     "CREATE INDEX IF NOT EXISTS kv_po_items_part_number ON po_items (TRIM(UPPER(part_number)))"},
    // The part history tests every line's number for a substring: scanning this narrow
    // index instead of the ledger lines is several times faster.
    {"kv_sales_items_part_number", "sales_items",
     "CREATE INDEX IF NOT EXISTS kv_sales_items_part_number ON sales_items "
     "(TRIM(UPPER(part_number)))"},
    // The customer history: an account's rows, and accounts by exact name.
    {"kv_sales_history_customer_id", "sales_history",
     "CREATE INDEX IF NOT EXISTS kv_sales_history_customer_id ON sales_history "
     "(TRIM(UPPER(customer_id)))"},
    {"kv_customers_name", "customers",
     "CREATE INDEX IF NOT EXISTS kv_customers_name ON customers (TRIM(UPPER(name)))"},
};

}  // namespace

namespace {

void ensure_index(Lease& conn, std::string_view name, std::string_view table,
                  std::string_view sql) {
  {
    auto c = conn.query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                        {std::string(name)});
    if (c.next()) return;
  }
  if (conn.exec(sql)) logf("Index {} built on {}", name, table);
}

}  // namespace

void create_indexes(Lease& conn) {
  for (const IndexDef& def : kIndexes) ensure_index(conn, def.name, def.table, def.sql);
  // The customers key column differs between takeover databases (store/keys.hpp).
  for (const std::string& key : customer_key_columns(tableColumns(conn, "customers"))) {
    const std::string name = "kv_customers_" + key;
    ensure_index(conn, name, "customers",
                 "CREATE INDEX IF NOT EXISTS " + name + " ON customers (" + key_expr(key) + ")");
  }
}

}  // namespace kv::store
