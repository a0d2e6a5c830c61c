#pragma once
// A table's columns: listed, cached per handle, added on demand; and quoted identifiers.
#include "store/db.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::store {

// The lower-cased column names of a table, in table order, usable as a set.
class ColumnSet {
 public:
  ColumnSet() = default;
  explicit ColumnSet(std::vector<std::string> lower_names) : names_(std::move(lower_names)) {}
  bool contains(std::string_view lower_name) const;
  void add(std::string lower_name);
  const std::vector<std::string>& names() const { return names_; }
  bool empty() const { return names_.empty(); }
  bool query_failed = false;  // PRAGMA table_info itself failed

 private:
  std::vector<std::string> names_;
};

// "PRAGMA table_info(<table>)"; rows that cannot be read are skipped; a failed query
// gives an empty set with query_failed. `table` is one of the server's own names.
ColumnSet tableColumns(Lease& conn, std::string_view table);

// The columns of `table` whose declared type gives them numeric affinity (INTEGER, REAL,
// NUMERIC), lower-cased; read afresh.
ColumnSet numeric_columns(Lease& conn, std::string_view table);

// tableColumns, read once per database handle. Only the server changes its tables'
// columns while it runs, and each change goes through ensureColumn, which drops the
// table's list; a restore brings a new handle. A failed read is not kept.
ColumnSet cached_columns(Lease& conn, std::string_view table);

// Adds the column when its lower-cased name is not in `cols`:
// "ALTER TABLE <table> ADD COLUMN <name> <decl>"; the result is ignored. The caller
// passes a client-supplied name already quoted with quote_identifier.
void ensureColumn(Lease& conn, std::string_view table, ColumnSet& cols, std::string_view name,
                  std::string_view decl);

// A column some statements need beyond the start-up migration's, declared beside those
// statements.
struct ColumnFact {
  std::string_view table;
  std::string_view name;
  std::string_view decl;
  // Lower-case names, separated by spaces, under which a taken-over table already keeps
  // the same field (address1 for address): with one of them present nothing is added.
  std::string_view kept_as = {};
};

// Adds each missing column of `facts` (unless kept under another of its names) with
// ensureColumn, in their order, against the
// handle's cached column lists. Run at start-up after the migration, and on a restored
// database, which no migration touches.
void ensure_columns(Lease& conn, std::span<const ColumnFact> facts);

// An SQL identifier in double quotes, each double quote inside doubled.
std::string quote_identifier(std::string_view name);

}  // namespace kv::store
