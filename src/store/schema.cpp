#include "store/schema.hpp"

#include "common/text.hpp"
#include "store/idempotency.hpp"

#include <algorithm>

namespace kv::store {

// A linear search over exact names, so callers must pass names already in lower case.
bool ColumnSet::contains(std::string_view lower_name) const {
  return std::find(names_.begin(), names_.end(), lower_name) != names_.end();
}

// Keeps the list free of duplicates.
void ColumnSet::add(std::string lower_name) {
  if (!contains(lower_name)) names_.push_back(std::move(lower_name));
}

ColumnSet tableColumns(Lease& conn, std::string_view table) {
  ColumnSet cols;
  // The table name goes into the statement text as given; it is not bound as a parameter.
  std::string sql = "PRAGMA table_info(";
  sql.append(table);
  sql.push_back(')');
  Cursor c = conn.query(sql);
  while (c.next()) {
    // cid, name, type, notnull, dflt_value, pk: only the name matters here.
    auto name = c.row().text(1);
    if (!name) continue;
    cols.add(to_lower(*name));
  }
  // Marks a failed listing so that cached_columns does not cache its partial or empty list.
  if (!c.ok()) cols.query_failed = true;
  return cols;
}

namespace {

// The bare, lower-cased name of a column, also when it arrives as a quoted identifier.
std::string bare_name(std::string_view name) {
  // A quoted name loses its outer quotes, and each doubled quote inside becomes one. For example,
  // "My""Col" becomes my"col.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string out;
    name = name.substr(1, name.size() - 2);
    for (std::size_t i = 0; i < name.size(); ++i) {
      out.push_back(name[i]);
      if (name[i] == '"' && i + 1 < name.size() && name[i + 1] == '"') ++i;
    }
    return to_lower(out);
  }
  return to_lower(name);
}

// Both the name and the declaration are inserted verbatim, for example "ALTER TABLE parts ADD
// COLUMN store2_qoh REAL DEFAULT 0.0".
std::string alter_sql(std::string_view table, std::string_view name, std::string_view decl) {
  std::string sql = "ALTER TABLE ";
  sql.append(table).append(" ADD COLUMN ").append(name).append(" ").append(decl);
  return sql;
}

struct ColumnDef {
  std::string_view name;
  std::string_view decl;
};

// Lists the table once for all of its definitions. ensureColumn adds each new name to cols, so
// later definitions see the earlier additions.
void ensure_all(Lease& conn, std::string_view table, std::initializer_list<ColumnDef> defs) {
  ColumnSet cols = tableColumns(conn, table);
  for (const ColumnDef& d : defs) ensureColumn(conn, table, cols, d.name, d.decl);
}

}  // namespace

void ensureColumn(Lease& conn, std::string_view table, ColumnSet& cols, std::string_view name,
                  std::string_view decl) {
  // Compares the bare, lower-cased form, so a quoted "Qty" counts as present when the table has
  // qty.
  std::string bare = bare_name(name);
  if (cols.contains(bare)) return;
  auto added = conn.exec(alter_sql(table, name, decl));
  // Added here, or by another connection since the cached list was read: either way the
  // cached list is behind.
  if (Database* db = conn.database();
      db != nullptr && (added || added.error.starts_with("duplicate column name")))
    db->forget_columns(table);
  // The name is recorded even when the ALTER failed, so later checks against this same set do not
  // try it again.
  cols.add(std::move(bare));
}

ColumnSet cached_columns(Lease& conn, std::string_view table) {
  Database* db = conn.database();
  if (db != nullptr) {
    // A cache hit answers without querying the database.
    if (auto names = db->cached_columns(table)) return ColumnSet(std::move(*names));
  }
  ColumnSet cols = tableColumns(conn, table);
  // A failed listing is not cached, so the next call lists the table again.
  if (db != nullptr && !cols.query_failed) db->cache_columns(table, cols.names());
  return cols;
}

// Every table is created before its columns are ensured. Statement results are not checked, except
// the one that adds web_pin.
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
  idempotency::ensure_table(conn);

  // 2. parts.
  ensure_all(conn, "parts",
             {{"description", "TEXT"},
              {"trade_price", "REAL"},
              {"quantity_on_hand", "REAL"},
              {"store2_qoh", "REAL DEFAULT 0.0"},
              {"on_order", "REAL DEFAULT 0.0"},
              {"rotary_part_number", "TEXT"},
              {"husqvarna_part_number", "TEXT"},
              {"replaces", "TEXT"},
              {"replaced_by", "TEXT"},
              {"other_part_number", "TEXT"},
              {"specs", "TEXT"},
              {"image_url", "TEXT"},
              {"lookup_url", "TEXT"},
              {"web_store", "TEXT DEFAULT 'Y'"},
              {"special_id", "TEXT"}});

  // 3. sales_items.
  ensure_all(conn, "sales_items",
             {{"sale_id", "TEXT"},
              {"part_number", "TEXT"},
              {"description", "TEXT"},
              {"quantity", "REAL DEFAULT 0.0"},
              {"sell_price", "REAL DEFAULT 0.0"},
              {"line_total", "REAL DEFAULT 0.0"}});

  // 4. pd_tickets.
  conn.exec(
      "CREATE TABLE IF NOT EXISTS pd_tickets (ticket_id TEXT PRIMARY KEY, customer_id TEXT, "
      "customer_name TEXT, phone TEXT, address TEXT, pickup_date TEXT, make TEXT, model TEXT, "
      "work_desc TEXT, status TEXT, created_at TEXT)");
  ensure_all(conn, "pd_tickets", {{"return_date", "TEXT"}, {"delivery_date", "TEXT"}});

  // 5. po_items.
  ensure_all(conn, "po_items",
             {{"qty_ordered", "REAL DEFAULT 0.0"},
              {"qty_received", "REAL DEFAULT 0.0"},
              {"qty_backordered", "REAL DEFAULT 0.0"},
              {"unit_cost", "REAL DEFAULT 0.0"},
              {"customer_ro", "TEXT"}});

  // 6. sales_history.
  ensure_all(conn, "sales_history",
             {{"tax_amount", "REAL DEFAULT 0.0"},
              {"status", "TEXT DEFAULT 'COMPLETED'"},
              {"make", "TEXT"},
              {"model", "TEXT"},
              {"work_desc", "TEXT"},
              {"sale_type", "TEXT"},
              {"subtotal", "REAL DEFAULT 0.0"},
              {"labor_charges", "REAL DEFAULT 0.0"},
              {"delivery_charges", "REAL DEFAULT 0.0"}});

  // 7. customers.web_pin, with the default PIN for the customers that exist now. The
  // PIN is set only when this start-up really added the column, so a failed column
  // listing can never overwrite PINs of a database that already had them.
  bool pin_added = false;
  // Lists the table afresh rather than using the cache, because the PIN decision depends on what
  // the table holds now.
  ColumnSet customer_cols = tableColumns(conn, "customers");
  if (!customer_cols.contains("web_pin")) {
    pin_added = conn.exec(alter_sql("customers", "web_pin", "TEXT")).ok;
    // Only rows whose web_pin is NULL get the default, which right after the column is added means
    // every customer that exists at that moment.
    if (pin_added && default_web_pin) {
      conn.exec("UPDATE customers SET web_pin = ? WHERE web_pin IS NULL", {*default_web_pin});
    }
  }

  // 8. Columns a store's own database always has but a new one lacks; adding them when
  // missing lets the server start on an empty data root.
  ensure_all(conn, "sales_history",
             {{"invoice_number", "TEXT"},
              {"sale_date", "TEXT"},
              {"customer_id", "TEXT"},
              {"final_total", "REAL"}});
  ensure_all(conn, "customers",
             {{"name", "TEXT"},
              {"phone1", "TEXT"},
              {"phone2", "TEXT"},
              {"email", "TEXT"},
              {"last_year_sales", "REAL"}});
  ensure_all(conn, "parts", {{"last_year_sales", "REAL"}});

  // True only when this call added web_pin itself.
  return pin_added;
}

}  // namespace kv::store
