/*
 * Turns posted JSON fields into bound SQL parameters and statements, and builds the short activity
 * text of a change. PostedColumns keeps column names and pointers to their JSON values side by
 * side. insert_sql and update_sql write one placeholder per column in that order, and run() binds
 * the values in the same order, followed by any trailing parameters. The values are held by
 * pointer, so they must outlive run().
 */
#include "store/posted.hpp"

#include "common/format.hpp"
#include "common/text.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

namespace kv::store {

namespace {
// The activity text is cut to this many bytes by cut_bytes.
constexpr std::size_t kActivityBytes = 28;
}  // namespace

// Booleans become 1 or 0, every JSON number becomes a double, and an object or array gives
// nullopt.
std::optional<Param> to_param(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return Param{};
    case boost::json::kind::bool_:
      return Param{std::int64_t{v.get_bool() ? 1 : 0}};
    case boost::json::kind::string:
      return Param{std::string(v.get_string().data(), v.get_string().size())};
    case boost::json::kind::double_:
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
      // Integers are bound as doubles too, so 5 is stored as 5.0.
      return Param{convertToFloat(v)};
    default:
      return std::nullopt;
  }
}

void PostedColumns::add(std::string column, const boost::json::value& value) {
  columns_.push_back(std::move(column));
  values_.push_back(&value);
}

ExecResult PostedColumns::run(Lease& conn, const std::string& sql, const Params& trailing) const {
  Params params;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    auto p = to_param(*values_[i]);
    // The first object or array stops the run before anything executes, and the error names its
    // quoted column.
    if (!p) {
      ExecResult failed;
      failed.error = fmt::format("cannot store an object or array in column {}",
                                 quote_identifier(columns_[i]));
      return failed;
    }
    params.push_back(std::move(*p));
  }
  // Trailing parameters come after the column values, matching update_sql, whose WHERE
  // placeholders follow the SET list.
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
    names += quote_identifier(c);
    marks += "?";
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, names, marks);
}

std::string PostedColumns::update_sql(std::string_view table, std::string_view where) const {
  std::string sets;
  for (const std::string& c : columns_) {
    if (!sets.empty()) sets += ",";
    sets += quote_identifier(c) + " = ?";
  }
  return fmt::format("UPDATE {} SET {} WHERE {}", table, sets, where);
}

void ChangeText::add(std::string_view key, const boost::json::value& value) {
  // Builds space-separated pairs: the key in upper case, a colon, and the formatted value, such as
  // "QTY:" followed by the value.
  if (!first_) text_ += ' ';
  first_ = false;
  text_ += to_upper(key);
  text_ += ':';
  text_ += format_v(value);
}

std::string ChangeText::activity() const {
  return cut_bytes(text_, kActivityBytes);
}

}  // namespace kv::store
