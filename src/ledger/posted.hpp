#pragma once
// Saving a posted key/value record (the part and customer saves): its keys become quoted
// columns, its values bound parameters, and the pairs the change text of the
// maintenance entry.
#include "ledger/figures.hpp"
#include "ledger/ledger.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/values.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

// A value a save may store: a number within kMaxAmount (JSON cannot carry NaN or
// infinity), and no text SQLite would read into a number column as an infinite one
// ("1e999").
bool storable(const boost::json::value& v);

// Bounds on the columns that posted keys may add to a table.
inline constexpr std::size_t kMaxColumnNameBytes = 64;
inline constexpr std::size_t kMaxNewColumns = 32;  // in one request
inline constexpr std::size_t kMaxColumns = 500;    // in one table
// A posted key that may become a column: not empty, at most kMaxColumnNameBytes, no
// control characters.
bool column_name_allowed(std::string_view name);

// Adds each of the posted `keys` that `existing` lacks as a TEXT column, named by the key
// as posted (a quoted identifier): the screens may store fields the schema does not
// know yet. Checked against column_name_allowed and the bounds above beforehand.
void add_text_columns(store::Lease& conn, std::string_view table, store::ColumnSet& existing,
                      const std::vector<std::string>& keys);

// A request value as a bound parameter: text as text, a number as a real, true/false as
// 1/0, null as NULL. nullopt for an object or array, which no column can hold.
std::optional<store::Param> to_param(const boost::json::value& v);

// The columns of one save and their values, in the order the keys were visited.
class PostedColumns {
 public:
  void add(std::string column, const boost::json::value& value);
  bool empty() const { return columns_.empty(); }
  // Runs `sql` with the values bound in order and then `trailing`. A value that is an
  // object or array cannot be bound and fails the statement like a database error.
  store::ExecResult run(store::Lease& conn, const std::string& sql,
                        const store::Params& trailing = {}) const;
  // INSERT INTO <table> ("a","b") VALUES (?,?)
  std::string insert_sql(std::string_view table) const;
  // UPDATE <table> SET "a" = ?,"b" = ? WHERE <where>
  std::string update_sql(std::string_view table, std::string_view where) const;

 private:
  std::vector<std::string> columns_;  // as posted; quoted when written into SQL
  std::vector<const boost::json::value*> values_;
};

// The activity text of a changed master record: "UPD: " and one KEY:value pair per key
// (key upper-cased, value as %v), separated by single blanks.
class ChangeText {
 public:
  void add(std::string_view key, const boost::json::value& value);
  // Cut to the first 28 bytes: the summary report counts these rows by their start.
  std::string activity() const;

 private:
  std::string text_ = std::string(ledger::kChanged) + " ";
  bool first_ = true;
};

}  // namespace kv::ledger
