#pragma once
// Every statement of the administration routes, beside the decoder of its rows.
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <optional>
#include <string>
#include <utility>

namespace kv::admin::sql {

store::Statement all_settings();
std::optional<std::pair<std::string, std::string>> read_setting(store::RowReader& r);
// A setting is saved as a delete and an insert.
store::Statement delete_setting(const std::string& key);
store::Statement insert_setting(const std::string& key, const std::string& value);

// The database's own tables.
store::Statement table_names();
// The columns of one table; the name goes in as a quoted identifier.
store::Statement table_info(const std::string& table);
// The name of a table_names or table_info row.
std::optional<std::string> read_table_name(store::RowReader& r);
std::optional<std::string> read_column_name(store::RowReader& r);

}  // namespace kv::admin::sql
