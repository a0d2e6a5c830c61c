#pragma once
// Shared pieces of the purchasing route tests: a store's part master with the columns
// purchasing and counts read, on the ledger of the invoicing tests.
#include "invoicing/fixture.hpp"

#include <string>

namespace kv::test::purchasing {

using invoicing::num;
using invoicing::text;

inline void store_schema(TestDb& db) {
  takeover_schema(db,
                  {.extra_parts = "source TEXT, bin_location TEXT, stock_type TEXT DEFAULT 'ST', "
                                  "on_order REAL DEFAULT 0.0, order_number TEXT, order_date TEXT, "
                                  "pi_date TEXT"});
  db.exec(
      "CREATE TABLE purchase_orders (po_number TEXT PRIMARY KEY, vendor TEXT, "
      "date_created TEXT, status TEXT DEFAULT 'PENDING');"
      "CREATE TABLE po_items (id INTEGER PRIMARY KEY AUTOINCREMENT, po_number TEXT, "
      "part_number TEXT, description TEXT, qty_ordered REAL, qty_received REAL, "
      "qty_backordered REAL, unit_cost REAL);");
}

// The store's schema and then `rows` (SQL run before the server starts).
inline TestServerOptions with_rows(std::string rows) {
  return seeded([rows = std::move(rows)](TestDb& db) {
    store_schema(db);
    if (!rows.empty()) db.exec(rows);
  });
}

}  // namespace kv::test::purchasing
