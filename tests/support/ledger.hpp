#pragma once
// The ledger and masters as a store's own database holds them before the server starts.
#include "support/test_server.hpp"

#include <string_view>

namespace kv::test {

// The columns of the two masters after their keys. Each route's tests give the columns
// its statements read; the defaults are those of invoicing.
struct LedgerColumns {
  std::string_view parts =
      "description TEXT, quantity_on_hand REAL, cost REAL, ytd_sales REAL DEFAULT 0.0";
  std::string_view extra_parts{};  // after `parts`, as columns a store added later
  std::string_view customers =
      "name TEXT, phone1 TEXT, ytd_sales REAL DEFAULT 0.0, account_balance REAL DEFAULT 0.0";
};

// Creates parts, customers, sales_history and sales_items.
void takeover_schema(TestDb& db, const LedgerColumns& columns = {});

}  // namespace kv::test
