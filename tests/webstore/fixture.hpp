#pragma once
// A store's own masters and ledger for the web store's route tests.
#include "support/ledger.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <string>

namespace kv::test::webstore {

// The store's schema and then `rows`, before the server starts.
inline TestServerOptions with_store(std::function<void(TestDb&)> rows) {
  return seeded([rows = std::move(rows)](TestDb& db) {
    takeover_schema(db, {.parts = "description TEXT, trade_price REAL, quantity_on_hand REAL, "
                                  "web_store TEXT DEFAULT 'Y', special_id TEXT, "
                                  "husqvarna_part_number TEXT, replaced_by TEXT, specs TEXT",
                         .customers = "name TEXT, phone1 TEXT, phone2 TEXT, email TEXT, "
                                      "web_pin TEXT, ytd_sales REAL DEFAULT 0.0, "
                                      "account_balance REAL DEFAULT 0.0"});
    if (rows) rows(db);
  });
}

}  // namespace kv::test::webstore
