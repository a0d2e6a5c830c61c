#pragma once
// Every statement of the administration routes, beside the decoder of its rows.
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kv::admin::sql {

store::Statement all_settings();
struct Setting {
  std::string key;
  std::string value;
};
BOOST_DESCRIBE_STRUCT(Setting, (), (key, value))
inline constexpr auto read_setting = store::read_record<Setting>;
// A setting is saved as a delete and an insert.
store::Statement delete_setting(const std::string& key);
store::Statement insert_setting(const std::string& key, const std::string& value);

// The database's own tables.
store::Statement table_names();
// The columns of one table; the name goes in as a quoted identifier.
store::Statement table_info(const std::string& table);
// The name of a table_names or table_info row.
inline constexpr auto read_table_name = store::read_record<std::string>;
std::optional<std::string> read_column_name(store::RowReader& r);

// ---- Backup and restore ----
// Writes the committed log into the database file as far as no reader still needs it,
// waiting for no one: it never holds up a writer, nor truncates a log a replicator reads.
store::Statement checkpoint();
// The snapshot: its copy keeps no journal and is flushed by the backup itself; the live
// database is read in one read transaction held from its first read to the end.
store::Statement journal_off();
store::Statement sync_off();
store::Statement page_size();
store::Statement begin();
store::Statement read_schema();
// Run on a read-only connection to a restore's database.
std::string quick_check();

// ---- Timed backup ----
store::Statement setting(std::string_view key);
inline constexpr auto read_value = store::read_record<std::string>;

// ---- Year-end rollover ----
store::Statement roll_parts();
store::Statement roll_customers();
// The year of the last rollover, kept in system_config.
inline constexpr std::string_view kLastRolloverYear = "last_rollover_year";

// ---- Opening balance ----
// The year's totals in the ledger (canonical revenue filter), opening record aside.
struct HeaderTotals {
  double labor = 0, delivery = 0, tax = 0, cash = 0;
};
store::Statement existing_header_totals(int year);
BOOST_DESCRIBE_STRUCT(HeaderTotals, (), (labor, delivery, tax, cash))
inline constexpr auto read_header_totals = store::read_record<HeaderTotals>;
struct PartsTotals {
  double parts = 0, cost = 0;
};
store::Statement existing_parts_totals(int year);
BOOST_DESCRIBE_STRUCT(PartsTotals, (), (parts, cost))
inline constexpr auto read_parts_totals = store::read_record<PartsTotals>;
// The opening record of a year: subtotal, labour, delivery and tax.
struct OpeningAmounts {
  double parts = 0, labor = 0, delivery = 0, tax = 0;
};
store::Statement opening_amounts(const std::string& sale_id);
BOOST_DESCRIBE_STRUCT(OpeningAmounts, (), (parts, labor, delivery, tax))
inline constexpr auto read_opening_amounts = store::read_record<OpeningAmounts>;
store::Statement opening_parts_cost();
inline constexpr auto read_number = store::read_record<double>;
store::Statement delete_opening_lines(const std::string& sale_id);
store::Statement delete_opening_header(const std::string& sale_id);
store::Statement insert_opening_part(double cost);
store::Statement update_opening_part_cost(double cost);

// /api/bf/auto-calc
store::Statement customers_ytd_sum();

}  // namespace kv::admin::sql
