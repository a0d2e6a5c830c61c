#include "store/columns.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace kv::store {

// A linear, exact search: the caller must pass a name that is already lower-cased.
bool ColumnSet::contains(std::string_view lower_name) const {
  return std::find(names_.begin(), names_.end(), lower_name) != names_.end();
}

// Keeps the first occurrence, so the list never holds a name twice.
void ColumnSet::add(std::string lower_name) {
  if (!contains(lower_name)) names_.push_back(std::move(lower_name));
}

ColumnSet tableColumns(Lease& conn, std::string_view table) {
  ColumnSet cols;
  // The table name is put into the SQL exactly as given.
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
  // A query that failed partway sets query_failed, so cached_columns never caches a partial list.
  if (!c.ok()) cols.query_failed = true;
  return cols;
}

ColumnSet numeric_columns(Lease& conn, std::string_view table) {
  ColumnSet cols;
  Cursor c = conn.query("PRAGMA table_info(" + std::string(table) + ")");
  while (c.next()) {
    auto name = c.row().text(1);
    // SQLite's affinity rules: INT first, then the text and blob kinds; the rest is numeric.
    const std::string type = to_upper(c.row().text(2).value_or(""));
    const bool numeric =
        type.find("INT") != std::string::npos ||
        (type.find("CHAR") == std::string::npos && type.find("CLOB") == std::string::npos &&
         type.find("TEXT") == std::string::npos && type.find("BLOB") == std::string::npos &&
         !type.empty());
    if (name && numeric) cols.add(to_lower(*name));
  }
  if (!c.ok()) cols.query_failed = true;
  return cols;
}

namespace {

// The bare, lower-cased name of a column, also when it arrives as a quoted identifier.
std::string bare_name(std::string_view name) {
  // Strips the outer quotes and collapses each doubled quote, so "Odd""Name" becomes odd"name.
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

std::string alter_sql(std::string_view table, std::string_view name, std::string_view decl) {
  std::string sql = "ALTER TABLE ";
  sql.append(table).append(" ADD COLUMN ").append(name).append(" ").append(decl);
  return sql;
}

}  // namespace

void ensureColumn(Lease& conn, std::string_view table, ColumnSet& cols, std::string_view name,
                  std::string_view decl) {
  // The lookup uses the bare name, while the ALTER uses the name exactly as given.
  std::string bare = bare_name(name);
  if (cols.contains(bare)) return;
  auto added = conn.exec(alter_sql(table, name, decl));
  // Added here, or by another connection since the cached list was read: either way the
  // cached list is behind.
  if (Database* db = conn.database();
      db != nullptr && (added || added.error.starts_with("duplicate column name")))
    db->forget_columns(table);
  cols.add(std::move(bare));
}

void ensure_columns(Lease& conn, std::span<const ColumnFact> facts) {
  // Each table's set is read once per call and grows as columns are added, so two facts naming one
  // column add it only once.
  std::vector<std::pair<std::string_view, ColumnSet>> tables;
  for (const ColumnFact& f : facts) {
    auto it = std::find_if(tables.begin(), tables.end(),
                           [&f](const auto& t) { return t.first == f.table; });
    if (it == tables.end())
      it = tables.insert(tables.end(), {f.table, cached_columns(conn, f.table)});
    bool kept = false;
    // kept_as is a space-separated list of names, compared as given. If any of them is already
    // present, the fact is met and nothing is added.
    for (std::string_view rest = f.kept_as; !rest.empty() && !kept;) {
      const std::size_t space = rest.find(' ');
      kept = it->second.contains(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    if (!kept) ensureColumn(conn, f.table, it->second, f.name, f.decl);
  }
}

// A cache hit returns without a query.
ColumnSet cached_columns(Lease& conn, std::string_view table) {
  Database* db = conn.database();
  if (db != nullptr) {
    if (auto names = db->cached_columns(table)) return ColumnSet(std::move(*names));
  }
  ColumnSet cols = tableColumns(conn, table);
  if (db != nullptr && !cols.query_failed) db->cache_columns(table, cols.names());
  return cols;
}

// Doubles each quote and wraps the name in quotes, so a"b becomes "a""b". This reverses bare_name,
// except for lower-casing.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace kv::store
