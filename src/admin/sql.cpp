// Every statement of the administration routes.
#include "admin/sql.hpp"

#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "store/values.hpp"

namespace kv::admin::sql {

store::Statement all_settings() {
  return {"SELECT key, value FROM system_config", {}};
}

// Must run before insert_setting: the delete removes every row with the key, so run after the
// insert it would remove the new value too.
store::Statement delete_setting(const std::string& key) {
  return {"DELETE FROM system_config WHERE key = ?", {key}};
}

store::Statement insert_setting(const std::string& key, const std::string& value) {
  return {"INSERT INTO system_config (key, value) VALUES (?, ?)", {key, value}};
}

// In LIKE, '_' matches any single character, so this skips SQLite's internal tables and also any
// name such as 'sqliteXlog'.
store::Statement table_names() {
  return {"SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", {}};
}

store::Statement table_info(const std::string& table) {
  // The name comes from the database itself, yet it still goes in quoted.
  return {"PRAGMA table_info(" + store::quote_identifier(table) + ")", {}};
}

std::optional<std::string> read_column_name(store::RowReader& r) {
  return r.text(1);
}

// checkpoint_live ignores its result; a busy log is left for the next checkpoint.
store::Statement checkpoint() {
  return {"PRAGMA wal_checkpoint(PASSIVE)", {}};
}

// Run on the snapshot's copy, never on the live file; write_snapshot flushes the copy itself with
// fdatasync and fsync.
store::Statement journal_off() {
  return {"PRAGMA journal_mode = OFF", {}};
}

store::Statement sync_off() {
  return {"PRAGMA synchronous = OFF", {}};
}

// Returned as text and parsed with std::stoll: with 4096-byte pages, one 1 MiB step copies 1048576
// / 4096 = 256 pages.
store::Statement page_size() {
  return {"PRAGMA page_size", {}};
}

// A plain BEGIN is deferred and takes no read lock by itself; read_schema's read is what fixes the
// snapshot's moment.
store::Statement begin() {
  return {"BEGIN", {}};
}

store::Statement read_schema() {
  return {"SELECT COUNT(*) FROM sqlite_master", {}};
}

// A bare string, not a Statement: check_database wraps it with no parameters and accepts only a
// first row reading "ok".
std::string quick_check() {
  return "PRAGMA quick_check";
}

store::Statement setting(std::string_view key) {
  return {"SELECT value FROM system_config WHERE key = ?", {std::string(key)}};
}

// SQLite evaluates each SET expression with the row's old values, so a ytd_sales of 1200 becomes
// last_year_sales 1200 and ytd_sales 0; a NULL ytd_sales gives 0 and 0.
store::Statement roll_parts() {
  return {"UPDATE parts SET last_year_sales = COALESCE(ytd_sales, 0), ytd_sales = 0", {}};
}

store::Statement roll_customers() {
  return {"UPDATE customers SET last_year_sales = COALESCE(ytd_sales, 0), ytd_sales = 0", {}};
}

namespace {

// The year's rows of the ledger h that count as revenue, with the year bound.
store::Statement year_revenue(int year) {
  // Only year_cond's parameters are passed, so every placeholder in the combined condition must
  // come from year_condition.
  store::Statement year_cond = ledger::year_condition(std::to_string(year));
  return {year_cond.sql + " AND " + ledger::revenue_filter("h") + " AND " +
              ledger::not_cancelled_order("h"),
          year_cond.params};
}

}  // namespace

// SUM over no rows is NULL; IFNULL makes a year with no revenue rows read as four zeros.
store::Statement existing_header_totals(int year) {
  store::Statement where = year_revenue(year);
  return {
      "SELECT IFNULL(SUM(h.labor_charges), 0), IFNULL(SUM(h.delivery_charges), 0), "
      "IFNULL(SUM(h.tax_amount), 0), IFNULL(SUM(h.final_total), 0) FROM sales_history h "
      "WHERE " +
          where.sql,
      where.params};
}

// The LEFT JOIN keeps lines whose part has no row in parts; they count at cost 0, so 3 of such a
// part add 0 to the cost total.
store::Statement existing_parts_totals(int year) {
  store::Statement where = year_revenue(year);
  return {
      "SELECT IFNULL(SUM(i.line_total), 0), IFNULL(SUM(i.quantity * IFNULL(p.cost, 0.0)), 0) "
      "FROM sales_items i JOIN sales_history h ON i.sale_id = h.sale_id "
      "LEFT JOIN parts p ON " +
          ledger::key_expr("part_number", "i") + " = " + ledger::key_expr("part_number", "p") +
          " WHERE " + where.sql + " AND " + ledger::parts_lines_filter("i"),
      where.params};
}

store::Statement opening_amounts(const std::string& sale_id) {
  return {
      "SELECT IFNULL(subtotal, 0), IFNULL(labor_charges, 0), IFNULL(delivery_charges, 0), "
      "IFNULL(tax_amount, 0) FROM sales_history WHERE sale_id = ?",
      {sale_id}};
}

store::Statement opening_parts_cost() {
  return {"SELECT IFNULL(cost, 0) FROM parts WHERE part_number = ?",
          {std::string(ledger::kYtdParts)}};
}

// OR IGNORE skips the row on a constraint conflict instead of failing, so then the cost given here
// is not stored; update_opening_part_cost is the statement that sets it.
store::Statement insert_opening_part(double cost) {
  return {
      "INSERT OR IGNORE INTO parts (part_number, description, cost, stock_type) "
      "VALUES (?, ?, ?, 'SYS')",
      {std::string(ledger::kYtdParts), std::string(ledger::kYtdPartsLine), cost}};
}

store::Statement update_opening_part_cost(double cost) {
  return {"UPDATE parts SET cost = ? WHERE part_number = ?",
          {cost, std::string(ledger::kYtdParts)}};
}

// An empty customers table, or all NULL ytd_sales, gives 0.
store::Statement customers_ytd_sum() {
  return {"SELECT IFNULL(SUM(ytd_sales), 0) FROM customers", {}};
}

}  // namespace kv::admin::sql
