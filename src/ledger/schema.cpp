#include "ledger/schema.hpp"

#include "ledger/audit.hpp"
#include "ledger/clerks.hpp"
#include "ledger/drawer.hpp"
#include "ledger/money.hpp"
#include "ledger/payments.hpp"
#include "ledger/returns.hpp"
#include "ledger/voids.hpp"
#include "store/idempotency.hpp"

namespace kv::ledger {

using store::ColumnFact;
using store::ColumnSet;
using store::Database;
using store::ensure_columns;
using store::Lease;
using store::tableColumns;

namespace {

// The start-up columns, table by table, in the order they are added.
constexpr ColumnFact kPartColumns[] = {
    {"parts", "description", "TEXT"},
    {"parts", "trade_price", "REAL"},
    {"parts", "quantity_on_hand", "REAL"},
    {"parts", "store2_qoh", "REAL DEFAULT 0.0"},
    {"parts", "on_order", "REAL DEFAULT 0.0"},
    {"parts", "rotary_part_number", "TEXT"},
    {"parts", "husqvarna_part_number", "TEXT"},
    {"parts", "replaces", "TEXT"},
    {"parts", "replaced_by", "TEXT"},
    {"parts", "other_part_number", "TEXT"},
    {"parts", "specs", "TEXT"},
    {"parts", "image_url", "TEXT"},
    {"parts", "lookup_url", "TEXT"},
    {"parts", "web_store", "TEXT DEFAULT 'Y'"},
    {"parts", "special_id", "TEXT"},
};
constexpr ColumnFact kSalesItemColumns[] = {
    {"sales_items", "sale_id", "TEXT"},
    {"sales_items", "part_number", "TEXT"},
    {"sales_items", "description", "TEXT"},
    {"sales_items", "quantity", "REAL DEFAULT 0.0"},
    {"sales_items", "sell_price", "REAL DEFAULT 0.0"},
    {"sales_items", "line_total", "REAL DEFAULT 0.0"},
};
constexpr ColumnFact kTicketColumns[] = {
    {"pd_tickets", "return_date", "TEXT"},
    {"pd_tickets", "delivery_date", "TEXT"},
};
constexpr ColumnFact kPOItemColumns[] = {
    {"po_items", "qty_ordered", "REAL DEFAULT 0.0"},
    {"po_items", "qty_received", "REAL DEFAULT 0.0"},
    {"po_items", "qty_backordered", "REAL DEFAULT 0.0"},
    {"po_items", "unit_cost", "REAL DEFAULT 0.0"},
    {"po_items", "customer_ro", "TEXT"},
};
constexpr ColumnFact kSalesHistoryColumns[] = {
    {"sales_history", "tax_amount", "REAL DEFAULT 0.0"},
    // The one literal a declaration needs: a header written without a status is posted.
    {"sales_history", "status", "TEXT DEFAULT 'COMPLETED'"},
    {"sales_history", "make", "TEXT"},
    {"sales_history", "model", "TEXT"},
    {"sales_history", "work_desc", "TEXT"},
    {"sales_history", "sale_type", "TEXT"},
    {"sales_history", "subtotal", "REAL DEFAULT 0.0"},
    {"sales_history", "labor_charges", "REAL DEFAULT 0.0"},
    {"sales_history", "delivery_charges", "REAL DEFAULT 0.0"},
};
// Columns a store's own database always has but a new one lacks.
constexpr ColumnFact kBasicColumns[] = {
    {"sales_history", "invoice_number", "TEXT"},
    {"sales_history", "sale_date", "TEXT"},
    {"sales_history", "customer_id", "TEXT"},
    {"sales_history", "final_total", "REAL"},
    {"customers", "name", "TEXT"},
    {"customers", "phone1", "TEXT"},
    {"customers", "phone2", "TEXT"},
    {"customers", "email", "TEXT"},
    {"customers", "last_year_sales", "REAL"},
    {"parts", "last_year_sales", "REAL"},
};

}  // namespace

void ensure_server_tables(Lease& conn) {
  store::idempotency::ensure_table(conn);
  ensure_money_table(conn);
  ensure_audit_tables(conn);
  ensure_voids_table(conn);
  ensure_returns_table(conn);
  ensure_clerk_table(conn);
  ensure_payment_tables(conn);
  ensure_drawer_tables(conn);
}

bool migrate(Lease& conn, const std::optional<std::string>& default_web_pin) {
  // 1. Tables.
  conn.exec("CREATE TABLE IF NOT EXISTS parts (part_number TEXT PRIMARY KEY)");
  conn.exec("CREATE TABLE IF NOT EXISTS customers (customer_id TEXT PRIMARY KEY)");
  conn.exec("CREATE TABLE IF NOT EXISTS sales_history (sale_id TEXT PRIMARY KEY)");
  conn.exec("CREATE TABLE IF NOT EXISTS sales_items (item_id INTEGER PRIMARY KEY AUTOINCREMENT)");
  conn.exec("CREATE TABLE IF NOT EXISTS system_config (key TEXT PRIMARY KEY, value TEXT)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS purchase_orders (po_number TEXT PRIMARY KEY, vendor TEXT, "
      "date_created TEXT, status TEXT DEFAULT 'PENDING')");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS po_items (id INTEGER PRIMARY KEY AUTOINCREMENT, po_number TEXT, "
      "part_number TEXT, description TEXT, qty_ordered REAL, qty_received REAL, "
      "qty_backordered REAL, unit_cost REAL)");
  ensure_server_tables(conn);

  // 2. parts.
  ensure_columns(conn, kPartColumns);

  // 3. sales_items.
  ensure_columns(conn, kSalesItemColumns);

  // 4. pd_tickets.
  conn.exec(
      "CREATE TABLE IF NOT EXISTS pd_tickets (ticket_id TEXT PRIMARY KEY, customer_id TEXT, "
      "customer_name TEXT, phone TEXT, address TEXT, pickup_date TEXT, make TEXT, model TEXT, "
      "work_desc TEXT, status TEXT, created_at TEXT)");
  ensure_columns(conn, kTicketColumns);

  // 5. po_items.
  ensure_columns(conn, kPOItemColumns);

  // 6. sales_history.
  ensure_columns(conn, kSalesHistoryColumns);

  // 7. customers.web_pin, with the default PIN for the customers that exist now. The
  // PIN is set only when this start-up really added the column, so a failed column
  // listing can never overwrite PINs of a database that already had them.
  bool pin_added = false;
  ColumnSet customer_cols = tableColumns(conn, "customers");
  if (!customer_cols.contains("web_pin")) {
    pin_added = conn.exec("ALTER TABLE customers ADD COLUMN web_pin TEXT").ok;
    if (Database* db = conn.database(); db != nullptr) db->forget_columns("customers");
    if (pin_added && default_web_pin) {
      conn.exec("UPDATE customers SET web_pin = ? WHERE web_pin IS NULL", {*default_web_pin});
    }
  }

  // 8. Columns a store's own database always has but a new one lacks; adding them when
  // missing lets the server start on an empty data root.
  ensure_columns(conn, kBasicColumns);

  return pin_added;
}

}  // namespace kv::ledger
