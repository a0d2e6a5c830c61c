/*
 * Tests the schema helpers and ledger::migrate against a temporary database from test::TempDb.
 * tableColumns reads a table's columns into a lower-cased ColumnSet. ensureColumn adds a column
 * only when the set it is given lacks the name, then records the name in that set. migrate creates
 * the ledger tables or adds what an existing database lacks. Each test builds the old tables by
 * hand with run, calls migrate, and checks columns and row values with scalar. migrate is expected
 * to return true on a start-up that creates or adds columns, and false on one that finds nothing
 * to do.
 */
#include "ledger/schema.hpp"

#include "store/columns.hpp"
#include "store/values.hpp"
#include "support/temp_db.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv::store {
namespace {

using ledger::migrate;

using SchemaTest = test::TempDb;

// Keeps only the names, in the order tableColumns gives them, so tests can compare them against
// vector literals.
std::vector<std::string> columns(Lease& l, std::string_view table) {
  return tableColumns(l, table).names();
}

// Every table's CREATE text: what a start-up could have changed.
std::string schema_text(Lease& l) {
  // Rows are ordered by name, so two snapshots compare equal only when no entry's CREATE text
  // changed. value_or("") keeps an entry with NULL sql from breaking the line.
  std::string out;
  Cursor c = l.query("SELECT name, sql FROM sqlite_master ORDER BY name");
  while (c.next()) out += c.row().text(0).value_or("") + ": " + c.row().text(1).value_or("") + "\n";
  return out;
}

// Names come back lower-cased in declaration order, and contains matches case-sensitively, so
// callers must pass lower-case names. A missing table gives an empty set with query_failed false.
// A query that cannot run gives an empty set with query_failed true, which is how "no table" is
// told apart from "could not read".
TEST_F(SchemaTest, TableColumnsAreLowerCasedInTableOrder) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE t (Part_Number TEXT PRIMARY KEY, DESCRIPTION TEXT DEFAULT 'x', qty)");
  ColumnSet cols = tableColumns(l, "t");
  EXPECT_EQ(cols.names(), (std::vector<std::string>{"part_number", "description", "qty"}));
  EXPECT_TRUE(cols.contains("description"));
  EXPECT_FALSE(cols.contains("DESCRIPTION"));
  EXPECT_FALSE(cols.query_failed);

  ColumnSet none = tableColumns(l, "no_such_table");
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.query_failed);

  // A lease acquired after close makes the column query fail.
  db_->close();
  Lease closed = db_->acquire();
  ColumnSet failed = tableColumns(closed, "t");
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(failed.query_failed);
}

// ensureColumn checks the set passed in, not the live table. "cost" is already present, so nothing
// happens. "stock_type" is added once, and the second call finds it in the set. The quoted
// identifier is recorded unquoted and lower-cased, as odd "key".
TEST_F(SchemaTest, EnsureColumnAddsOnlyMissingColumns) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE parts (PART_NUMBER TEXT PRIMARY KEY, Cost REAL)");
  run(l, "INSERT INTO parts (part_number) VALUES ('A'), ('B')");
  ColumnSet cols = tableColumns(l, "parts");
  ensureColumn(l, "parts", cols, "cost", "REAL");
  ensureColumn(l, "parts", cols, "stock_type", "TEXT DEFAULT 'ST'");
  ensureColumn(l, "parts", cols, "stock_type", "TEXT DEFAULT 'ST'");
  ensureColumn(l, "parts", cols, quote_identifier("Odd \"Key\""), "TEXT");
  EXPECT_EQ(cols.names(),
            (std::vector<std::string>{"part_number", "cost", "stock_type", "odd \"key\""}));
  // The set and the live table stay in step.
  EXPECT_EQ(columns(l, "parts"), cols.names());
  // Existing rows read the default of a column added later.
  EXPECT_EQ(scalar(l, "SELECT GROUP_CONCAT(stock_type) FROM parts"), "ST,ST");

  // A stale set only costs a failed ALTER, which is ignored.
  ColumnSet stale;
  // The empty set makes ensureColumn try to add "cost" again. That ALTER fails because the column
  // exists. The set still gains the name, and the table keeps 4 columns.
  ensureColumn(l, "parts", stale, "cost", "REAL");
  EXPECT_TRUE(stale.contains("cost"));
  EXPECT_EQ(columns(l, "parts").size(), 4u);
}

// A new database gets eight tables with exactly these columns in this order.
TEST_F(SchemaTest, MigrateCreatesTheTablesOfANewDatabase) {
  Lease l = db_->acquire();
  EXPECT_TRUE(migrate(l, std::nullopt));
  struct Want {
    const char* table;
    std::vector<std::string> cols;
  } wants[] = {
      {"parts",
       {"part_number", "description", "trade_price", "quantity_on_hand", "store2_qoh", "on_order",
        "rotary_part_number", "husqvarna_part_number", "replaces", "replaced_by",
        "other_part_number", "specs", "image_url", "lookup_url", "web_store", "special_id",
        "last_year_sales"}},
      {"customers",
       {"customer_id", "web_pin", "name", "phone1", "phone2", "email", "last_year_sales"}},
      {"sales_history",
       {"sale_id", "tax_amount", "status", "make", "model", "work_desc", "sale_type", "subtotal",
        "labor_charges", "delivery_charges", "invoice_number", "sale_date", "customer_id",
        "final_total"}},
      {"sales_items",
       {"item_id", "sale_id", "part_number", "description", "quantity", "sell_price",
        "line_total"}},
      {"system_config", {"key", "value"}},
      {"purchase_orders", {"po_number", "vendor", "date_created", "status"}},
      {"po_items",
       {"id", "po_number", "part_number", "description", "qty_ordered", "qty_received",
        "qty_backordered", "unit_cost", "customer_ro"}},
      {"pd_tickets",
       {"ticket_id", "customer_id", "customer_name", "phone", "address", "pickup_date", "make",
        "model", "work_desc", "status", "created_at", "return_date", "delivery_date"}},
  };
  for (const Want& w : wants) EXPECT_EQ(columns(l, w.table), w.cols) << w.table;

  // Inserting only the key lets every other column take its default: status 'COMPLETED' and
  // tax_amount 0.0, a zero sum of quantity, sell_price and line_total, and a purchase order status
  // of 'PENDING'.
  run(l, "INSERT INTO sales_history (sale_id) VALUES ('X')");
  run(l, "INSERT INTO sales_items (sale_id) VALUES ('X')");
  run(l, "INSERT INTO purchase_orders (po_number) VALUES ('P1')");
  EXPECT_EQ(scalar(l, "SELECT status || '/' || tax_amount FROM sales_history"), "COMPLETED/0.0");
  EXPECT_EQ(scalar(l, "SELECT quantity + sell_price + line_total FROM sales_items"), "0");
  EXPECT_EQ(scalar(l, "SELECT status FROM purchase_orders"), "PENDING");
}

// A second start with the same PIN returns false and leaves every CREATE text as it was. Existing
// web_pin values are not overwritten, including C2's NULL.
TEST_F(SchemaTest, SecondStartChangesNothing) {
  Lease l = db_->acquire();
  migrate(l, std::string("1234"));
  run(l, "INSERT INTO customers (customer_id, web_pin) VALUES ('C1', '9999'), ('C2', NULL)");
  std::string before = schema_text(l);
  EXPECT_FALSE(migrate(l, std::string("1234")));
  EXPECT_EQ(schema_text(l), before);
  EXPECT_EQ(scalar(l, "SELECT GROUP_CONCAT(IFNULL(web_pin, 'NULL')) FROM customers"), "9999,NULL");
}

// The PIN fills web_pin only on the start-up that adds the column, so C1 and C2 get 4321. C3,
// inserted afterwards, stays NULL because the next migrate finds the column and backfills nothing,
// leaving the count at 2.
TEST_F(SchemaTest, DefaultPinGoesToTheCustomersOfTheStartUpThatAddsIt) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, name TEXT)");
  run(l, "INSERT INTO customers VALUES ('C1', 'ANN'), ('C2', 'BOB')");
  EXPECT_TRUE(migrate(l, std::string("4321")));
  EXPECT_EQ(scalar(l, "SELECT GROUP_CONCAT(web_pin) FROM customers"), "4321,4321");

  run(l, "INSERT INTO customers (customer_id, name) VALUES ('C3', 'CY')");
  EXPECT_FALSE(migrate(l, std::string("4321")));
  EXPECT_EQ(scalar(l, "SELECT IFNULL(web_pin, 'NULL') FROM customers WHERE customer_id = 'C3'"),
            "NULL");
  EXPECT_EQ(scalar(l, "SELECT COUNT(*) FROM customers WHERE web_pin = '4321'"), "2");
}

// With no PIN the column is still added, and existing rows hold NULL.
TEST_F(SchemaTest, WithoutAConfiguredPinTheColumnIsAddedEmpty) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE customers (customer_id TEXT PRIMARY KEY)");
  run(l, "INSERT INTO customers VALUES ('C1')");
  EXPECT_TRUE(migrate(l, std::nullopt));
  EXPECT_EQ(scalar(l, "SELECT IFNULL(web_pin, 'NULL') FROM customers"), "NULL");
}

// Existing mixed-case names are matched lower-cased, so description and web_store are not added a
// second time, and part_number stays first. The stored NULL web_store stays NULL. Added numeric
// columns in parts and po_items read 0.0, so their sums are 0.
TEST_F(SchemaTest, TakeoverDatabaseKeepsItsColumnsAndRows) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE parts (PART_NUMBER TEXT PRIMARY KEY, DESCRIPTION TEXT, Web_Store TEXT)");
  run(l, "INSERT INTO parts VALUES ('P1', 'BELT', 'N'), ('P2', 'BLADE', NULL)");
  run(l, "CREATE TABLE po_items (id INTEGER PRIMARY KEY, po_number TEXT, part_number TEXT)");
  run(l, "INSERT INTO po_items (po_number, part_number) VALUES ('PO1', 'P1')");
  migrate(l, std::nullopt);

  std::vector<std::string> cols = columns(l, "parts");
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "description"), 1);
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "web_store"), 1);
  EXPECT_EQ(cols[0], "part_number");
  EXPECT_EQ(scalar(l, "SELECT GROUP_CONCAT(IFNULL(web_store, 'NULL')) FROM parts"), "N,NULL");
  EXPECT_EQ(scalar(l, "SELECT store2_qoh || '/' || on_order FROM parts WHERE part_number = 'P1'"),
            "0.0/0.0");
  EXPECT_EQ(
      scalar(l, "SELECT qty_ordered + qty_received + qty_backordered + unit_cost FROM po_items"),
      "0");
}

// When web_store is added to a table that lacks it, every existing row reads 'Y'.
TEST_F(SchemaTest, WebStoreDefaultReachesExistingParts) {
  Lease l = db_->acquire();
  run(l, "CREATE TABLE parts (part_number TEXT PRIMARY KEY)");
  run(l, "INSERT INTO parts VALUES ('P1'), ('P2')");
  migrate(l, std::nullopt);
  EXPECT_EQ(scalar(l, "SELECT GROUP_CONCAT(web_store) FROM parts"), "Y,Y");
}

}  // namespace
}  // namespace kv::store
