#include "admin/sql.hpp"

#include "store/values.hpp"

namespace kv::admin::sql {

store::Statement all_settings() {
  return {"SELECT key, value FROM system_config", {}};
}

std::optional<std::pair<std::string, std::string>> read_setting(store::RowReader& r) {
  return std::pair{r.text(0), r.text(1)};
}

store::Statement delete_setting(const std::string& key) {
  return {"DELETE FROM system_config WHERE key = ?", {key}};
}

store::Statement insert_setting(const std::string& key, const std::string& value) {
  return {"INSERT INTO system_config (key, value) VALUES (?, ?)", {key, value}};
}

store::Statement table_names() {
  return {"SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", {}};
}

store::Statement table_info(const std::string& table) {
  // The name comes from the database itself, yet it still goes in quoted.
  return {"PRAGMA table_info(" + store::quote_identifier(table) + ")", {}};
}

std::optional<std::string> read_table_name(store::RowReader& r) {
  return r.text(0);
}

std::optional<std::string> read_column_name(store::RowReader& r) {
  return r.text(1);
}

}  // namespace kv::admin::sql
