#include "ledger/indexes.hpp"

#include "common/log.hpp"
#include "ledger/carried.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "store/columns.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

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
    // The description search reads parts in description order and stops at 500 matches;
    // the index holds what it tests, so only a match reads its part row. Nothing a sale
    // changes is in it (each such column costs every sold line an index page). Needs
    // bin_location, so it is built at the first start-up that finds one.
    {"kv_parts_description_search", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_description_search ON parts (description, "
     "part_number, bin_location, special_id, web_store)"},
    // Invoicing and sales reports. The lines of a header, with what the reports sum.
    {"kv_sales_items_sale_id", "sales_items",
     "CREATE INDEX IF NOT EXISTS kv_sales_items_sale_id ON sales_items "
     "(sale_id, part_number, quantity, line_total)"},
    {"kv_sales_history_invoice_number", "sales_history",
     "CREATE INDEX IF NOT EXISTS kv_sales_history_invoice_number ON sales_history "
     "(invoice_number)"},
    // Days.
    {"kv_sales_history_sale_date", "sales_history",
     "CREATE INDEX IF NOT EXISTS kv_sales_history_sale_date ON sales_history "
     "(sale_date, invoice_number)"},
    // Years and months: the year term of ledger_periods, then the LIKE's month prefix
    // (NOCASE, as LIKE compares).
    {"kv_sales_history_period", "sales_history",
     "CREATE INDEX IF NOT EXISTS kv_sales_history_period ON sales_history "
     "(substr(sale_date, -5), sale_date COLLATE NOCASE)"},
    // Financial statements: the current year's headers by their trimmed date's year,
    // covering what the statements read of them.
    {"kv_sales_history_fin_year", "sales_history",
     "CREATE INDEX IF NOT EXISTS kv_sales_history_fin_year ON sales_history "
     "(substr(TRIM(sale_date, char(32, 9, 10, 11, 12, 13)), -4), invoice_number, sale_id, "
     "sale_date, tax_amount)"},
    // Costs report lines without reading the part rows (part_number makes it covering in
    // the planner's eyes). Needs the cost column, so it is built at the first start-up
    // that finds one.
    {"kv_parts_cost", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_cost ON parts "
     "(TRIM(UPPER(part_number)), cost, part_number)"},
    // The sales totals by account also read each line's stock type: covering it too spares
    // a lookup of the wide part row per ledger line. Needs cost and stock_type.
    {"kv_parts_cost_type", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_cost_type ON parts "
     "(TRIM(UPPER(part_number)), cost, stock_type, part_number)"},
    // Purchasing: a PO's lines (fetch, receipt, close, deletion; within one PO the index
    // keeps submission order, which the fetch shows), and the open lines of
    // one exact part number, newest first, with what the suggested order reads of them.
    {"kv_po_items_po_number", "po_items",
     "CREATE INDEX IF NOT EXISTS kv_po_items_po_number ON po_items (po_number)"},
    {"kv_po_items_open", "po_items",
     "CREATE INDEX IF NOT EXISTS kv_po_items_open ON po_items "
     "(part_number, id, po_number, qty_backordered) WHERE qty_backordered > 0"},
    // The count listings read every part in part order or in their bin order (the
    // listing's own COALESCE terms), which these spare the sort. They hold no quantity: a
    // sale writes every index that holds one, and sales come thousands of times for each
    // count sheet printed. Need bin_location, so they are built at the first start-up
    // that finds one.
    {"kv_parts_count_order", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_count_order ON parts (part_number, bin_location)"},
    {"kv_parts_count_bin_order", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_count_bin_order ON parts (COALESCE(bin_location, ''), "
     "COALESCE(part_number, ''))"},
    // The parts stamped with a deleted PO. Needs order_number, so it is built at the first
    // start-up that finds one.
    {"kv_parts_order_number", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_order_number ON parts (TRIM(UPPER(order_number)))"},
    // Pickup and delivery: today's pickups (in the order they were stored, as before).
    {"kv_pd_tickets_pickup_date", "pd_tickets",
     "CREATE INDEX IF NOT EXISTS kv_pd_tickets_pickup_date ON pd_tickets "
     "(pickup_date, status)"},
    // The web store: a catalogue category, and the customer login by id or either phone
    // (one index per term, so the planner answers the OR from all three).
    {"kv_parts_special_id", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_special_id ON parts (UPPER(special_id))"},
    {"kv_customers_web_id", "customers",
     "CREATE INDEX IF NOT EXISTS kv_customers_web_id ON customers (UPPER(customer_id))"},
    {"kv_customers_phone1", "customers",
     "CREATE INDEX IF NOT EXISTS kv_customers_phone1 ON customers (phone1)"},
    {"kv_customers_phone2", "customers",
     "CREATE INDEX IF NOT EXISTS kv_customers_phone2 ON customers (phone2)"},
    // The catalogue's general search. LIKE compares in NOCASE, so on these indexes a
    // "starts with" term is a range; the description's, the narrowest index holding it,
    // is what its "contains" term scans.
    {"kv_parts_part_number_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_part_number_nocase ON parts (part_number COLLATE "
     "NOCASE)"},
    {"kv_parts_rotary_part_number_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_rotary_part_number_nocase ON parts (rotary_part_number "
     "COLLATE NOCASE)"},
    {"kv_parts_husqvarna_part_number_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_husqvarna_part_number_nocase ON parts "
     "(husqvarna_part_number COLLATE NOCASE)"},
    {"kv_parts_replaces_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_replaces_nocase ON parts (replaces COLLATE NOCASE)"},
    {"kv_parts_replaced_by_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_replaced_by_nocase ON parts (replaced_by COLLATE "
     "NOCASE)"},
    {"kv_parts_other_part_number_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_other_part_number_nocase ON parts (other_part_number "
     "COLLATE NOCASE)"},
    {"kv_parts_special_id_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_special_id_nocase ON parts (special_id COLLATE NOCASE)"},
    {"kv_parts_description_nocase", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_description_nocase ON parts (description COLLATE "
     "NOCASE)"},
    // Replies kept under idempotency keys: the day-old ones are dropped by their age.
    {"kv_idempotency_keys_created", "kv_idempotency_keys",
     "CREATE INDEX IF NOT EXISTS kv_idempotency_keys_created ON kv_idempotency_keys "
     "(created_at)"},
};

struct BuiltIndex {
  std::string name;
  std::string table;
  std::string sql;
};

// The newest-first listings, read in the order of the date's year, month and day: each
// index is built on the listing's own chronological key (ledger/ledger_periods.hpp).
std::vector<BuiltIndex> newest_first_indexes() {
  const std::string newest_sale =
      ledger::chronological_key("sale_date") + ", sale_date, invoice_number";
  return {
      // The journal, and the orders the part and customer histories fall back on.
      {"kv_sales_history_newest", "sales_history",
       "CREATE INDEX IF NOT EXISTS kv_sales_history_newest ON sales_history (" + newest_sale + ")"},
      // The stored invoices and the pending web orders, each only its own rows.
      {"kv_sales_history_stored_newest", "sales_history",
       "CREATE INDEX IF NOT EXISTS kv_sales_history_stored_newest ON sales_history (" +
           newest_sale + ") WHERE status = " + sql_literal(kStoredStatus)},
      {"kv_sales_history_web_pending", "sales_history",
       "CREATE INDEX IF NOT EXISTS kv_sales_history_web_pending ON sales_history (" + newest_sale +
           ") WHERE sale_type = " + sql_literal(kWebSaleType) +
           " AND status = " + sql_literal(kPending)},
      // The pickup list in its order (status rank, newest first), read without sorting
      // every ticket. The rank must stay the list statement's own text.
      {"kv_pd_tickets_newest", "pd_tickets",
       "CREATE INDEX IF NOT EXISTS kv_pd_tickets_newest ON pd_tickets (CASE status WHEN "
       "'PENDING' THEN 1 WHEN 'PICKED UP' THEN 2 ELSE 3 END, " +
           ledger::chronological_time_key("created_at") + " DESC, created_at DESC)"},
  };
}

// Indexes of earlier versions that the ones above replace: they would only slow writers.
constexpr std::string_view kRetiredIndexes[] = {"kv_sales_history_stored", "kv_pd_tickets_list",
                                                "kv_parts_description", "kv_parts_count_part",
                                                "kv_parts_count_bin"};

}  // namespace

namespace {

// True when it built the index.
bool ensure_index(store::Lease& conn, std::string_view name, std::string_view table,
                  std::string_view sql) {
  {
    auto c = conn.query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                        {std::string(name)});
    if (c.next()) return false;
  }
  if (!conn.exec(sql)) return false;
  logf("Index {} built on {}", name, table);
  return true;
}

// The planner's statistics (sqlite_stat1) of the large tables: without them the planner
// guesses each index's selectivity, and a month's journal can walk the newest-first index
// over the whole ledger. A table is analysed when it has none, when an index was just
// built (SQLite's advice) or when it has grown or shrunk twofold since. Small tables are
// left to the planner's guesses, which assume large ones: figures taken while a table is
// small would have it scanned once it has grown. A sample of each index (analysis_limit)
// keeps this to a fraction of a second on a large store.
constexpr std::int64_t kAnalysedRows = 10000;
void gather_statistics(store::Lease& conn, bool indexes_built) {
  for (const char* table : {"sales_history", "sales_items", "parts", "customers", "po_items"}) {
    std::int64_t rows = 0;
    std::int64_t analysed = 0;
    {
      auto c = conn.query(std::string("SELECT COUNT(*) FROM ") + table);
      if (!c.next()) continue;
      rows = c.row().integer(0).value_or(0);
    }
    if (rows < kAnalysedRows) continue;
    {
      auto c = conn.query("SELECT CAST(stat AS INTEGER) FROM sqlite_stat1 WHERE tbl = ? LIMIT 1",
                          {std::string(table)});
      if (c.next()) analysed = c.row().integer(0).value_or(0);
    }
    if (!indexes_built && analysed > 0 && rows <= 2 * analysed && analysed <= 2 * rows) continue;
    if (conn.exec_script(std::string("PRAGMA analysis_limit = 1000; ANALYZE ") + table))
      logf("Planner statistics gathered for {} ({} rows)", table, rows);
  }
}

// Every normalised customer_id of the ledger's headers (ledger::kLedgerCustomerKeys). Kept
// by triggers, so every writer of the file keeps it, in the writer's own transaction. A key
// whose headers are gone stays: it only adds a candidate that the search's own test drops.
// The insert tests for the key itself rather than INSERT OR IGNORE, which an outer
// statement's conflict clause would override.
void ensure_ledger_customer_keys(store::Lease& conn) {
  const std::string table(ledger::kLedgerCustomerKeys);
  const std::string add_new_key = "INSERT INTO " + table +
                                  " (key) SELECT TRIM(UPPER(NEW.customer_id)) WHERE NOT EXISTS "
                                  "(SELECT 1 FROM " +
                                  table + " WHERE key = TRIM(UPPER(NEW.customer_id)));";
  const std::string triggers[] = {
      "CREATE TRIGGER IF NOT EXISTS " + table +
          "_insert AFTER INSERT ON sales_history "
          "WHEN NEW.customer_id IS NOT NULL BEGIN " +
          add_new_key + " END",
      "CREATE TRIGGER IF NOT EXISTS " + table +
          "_update AFTER UPDATE OF customer_id ON "
          "sales_history WHEN NEW.customer_id IS NOT NULL BEGIN " +
          add_new_key + " END",
  };
  bool complete = true;
  for (const char* kind : {"table", "trigger"}) {
    auto c = conn.query("SELECT COUNT(*) FROM sqlite_master WHERE type = ? AND name LIKE ?",
                        {std::string(kind), table + "%"});
    const long want = std::string_view(kind) == "table" ? 1 : 2;
    if (!c.next() || c.row().integer(0).value_or(0) != want) complete = false;
  }
  if (complete) return;
  // Built whole or not at all: a half-filled table would miss keys for good.
  store::Transaction tx(conn);
  if (!tx.ok()) return;
  const std::string steps[] = {
      "DROP TABLE IF EXISTS " + table,
      "CREATE TABLE " + table + " (key TEXT PRIMARY KEY)",
      "DROP TRIGGER IF EXISTS " + table + "_insert",
      "DROP TRIGGER IF EXISTS " + table + "_update",
      triggers[0],
      triggers[1],
      "INSERT INTO " + table +
          " (key) SELECT DISTINCT TRIM(UPPER(customer_id)) FROM sales_history "
          "WHERE customer_id IS NOT NULL",
  };
  for (const std::string& step : steps) {
    if (!conn.exec(step)) return;
  }
  if (tx.commit()) logf("Index {} built on sales_history", table);
}

}  // namespace

void create_indexes(store::Lease& conn) {
  bool built = false;
  for (const IndexDef& def : kIndexes) built |= ensure_index(conn, def.name, def.table, def.sql);
  for (const BuiltIndex& def : newest_first_indexes())
    built |= ensure_index(conn, def.name, def.table, def.sql);
  for (std::string_view name : kRetiredIndexes)
    conn.exec("DROP INDEX IF EXISTS " + std::string(name));
  // The customers key column differs between takeover databases (ledger/keys.hpp).
  for (const std::string& key : customer_key_columns(store::tableColumns(conn, "customers"))) {
    const std::string name = "kv_customers_" + key;
    built |= ensure_index(
        conn, name, "customers",
        "CREATE INDEX IF NOT EXISTS " + name + " ON customers (" + key_expr(key) + ")");
  }
  ensure_ledger_customer_keys(conn);
  ensure_rewrite_counter(conn);
  gather_statistics(conn, built);
}

}  // namespace kv::ledger
