/*
 * Turns a posted JSON record into SQL for a save. storable and column_name_allowed screen the
 * values and the keys, and add_text_columns widens the table for keys it lacks. PostedColumns
 * pairs each column with a pointer to its JSON value, and insert_sql or update_sql write one
 * placeholder per column in that same order, which run then fills. The JSON values must outlive
 * the PostedColumns that holds them. ChangeText builds the maintenance entry's activity text from
 * the same key/value pairs.
 */
#include "ledger/posted.hpp"

#include "common/format.hpp"
#include "common/text.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace kv::ledger {

namespace {
constexpr std::size_t kActivityBytes = 28;
// SQLite's own test for text it turns into a number: optional blanks and sign, digits
// with at most one point, an optional exponent, optional blanks.
bool decimal_literal(std::string_view s) {
  // i is the cursor shared by every step; digits() advances it and returns how many digits it
  // passed.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits before and after the point count together, so ".5" and "5." pass but "." or "+" alone
  // fail.
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent mark needs digits after it: "1e" fails, "1e-5" passes.
    if (digits() == 0) return false;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  // Anything left over other than blanks, as in "12abc", makes the text plain text.
  return i == s.size();
}

}  // namespace

bool storable(const boost::json::value& v) {
  if (v.is_number()) return figure_allowed(v);
  if (v.is_string()) {
    const std::string_view s = v.get_string();
    // Only text that reads as a number is parsed. strtod turns "1e999" into infinity, which is
    // refused, while "abc" is stored as text. The std::string copy gives strtod its terminating
    // NUL.
    return !decimal_literal(s) || std::isfinite(std::strtod(std::string(s).c_str(), nullptr));
  }
  // Null, booleans, objects and arrays pass here; to_param refuses objects and arrays later.
  return true;
}

void add_text_columns(store::Lease& conn, std::string_view table, store::ColumnSet& existing,
                      const std::vector<std::string>& keys) {
  for (const std::string& key : keys)
    store::ensureColumn(conn, table, existing, store::quote_identifier(key), "TEXT");
}

bool column_name_allowed(std::string_view name) {
  // The limit counts bytes, so a name of multi-byte characters reaches it sooner.
  if (name.empty() || name.size() > kMaxColumnNameBytes) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // U+0080 to U+009F, the C1 controls, in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0)
      return false;
  }
  return true;
}

std::optional<store::Param> to_param(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return store::Param{};
    case boost::json::kind::bool_:
      // Booleans bind as the integers 1 and 0.
      return store::Param{std::int64_t{v.get_bool() ? 1 : 0}};
    case boost::json::kind::string:
      return store::Param{std::string(v.get_string().data(), v.get_string().size())};
    case boost::json::kind::double_:
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
      // Integer kinds go through convertToFloat as well, so a posted 5 binds as a real.
      return store::Param{store::convertToFloat(v)};
    default:
      return std::nullopt;
  }
}

void PostedColumns::add(std::string column, const boost::json::value& value) {
  columns_.push_back(std::move(column));
  // Only the address is kept; the value is read when run binds it.
  values_.push_back(&value);
}

store::ExecResult PostedColumns::run(store::Lease& conn, const std::string& sql,
                                     const store::Params& trailing) const {
  store::Params params;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    auto p = to_param(*values_[i]);
    // An object or array stops the save before the database is touched, and the returned result
    // carries only the error.
    if (!p) {
      store::ExecResult failed;
      failed.error = fmt::format("cannot store an object or array in column {}",
                                 store::quote_identifier(columns_[i]));
      return failed;
    }
    params.push_back(std::move(*p));
  }
  // The trailing values come after the column values, matching the placeholders that update_sql
  // puts in the WHERE text after the SET list.
  params.insert(params.end(), trailing.begin(), trailing.end());
  return conn.exec(sql, params);
}

std::string PostedColumns::insert_sql(std::string_view table) const {
  std::string names;
  std::string marks;
  for (const std::string& c : columns_) {
    if (!names.empty()) {
      names += ",";
      marks += ",";
    }
    names += store::quote_identifier(c);
    marks += "?";
  }
  // The table name is placed as given, unquoted; only the column names are quoted.
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, names, marks);
}

std::string PostedColumns::update_sql(std::string_view table, std::string_view where) const {
  std::string sets;
  for (const std::string& c : columns_) {
    if (!sets.empty()) sets += ",";
    sets += store::quote_identifier(c) + " = ?";
  }
  return fmt::format("UPDATE {} SET {} WHERE {}", table, sets, where);
}

void ChangeText::add(std::string_view key, const boost::json::value& value) {
  // Every pair but the first is preceded by one blank, so "UPD: " is followed straight by the
  // first key.
  if (!first_) text_ += ' ';
  first_ = false;
  // The key is upper-cased before the check below, so "web_pin" and "Web_Pin" are both masked.
  const std::string name = to_upper(key);
  text_ += name;
  text_ += ':';
  // The ledger is shown on counter screens and reports: a secret's value never goes there.
  text_ += name == "WEB_PIN" ? std::string("****") : format_v(value);
}

std::string ChangeText::activity() const {
  return cut_bytes(text_, kActivityBytes);
}

}  // namespace kv::ledger
