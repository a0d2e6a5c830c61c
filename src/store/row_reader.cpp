/*
 * Implements RowReader's typed column reads and a few helpers. A failing read gives a default
 * value, so a decoder can carry on. Only the first failure's message is kept, and callers check
 * ok() afterwards.
 */
#include "store/row_reader.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kv::store {

// A read that gave nothing returns T{}. For example, NULL in column 2 named qty records "sql: Scan
// error on column index 2, name \"qty\"".
template <class T>
T RowReader::take(int column, std::optional<T> v) {
  if (v) return std::move(*v);
  if (error_.empty())
    error_ =
        fmt::format("sql: Scan error on column index {}, name \"{}\"", column, row_.name(column));
  return T{};
}

std::string RowReader::text(int column) {
  return take(column, row_.text(column));
}

double RowReader::number(int column) {
  return take(column, row_.number(column));
}

std::int64_t RowReader::integer(int column) {
  return take(column, row_.integer(column));
}

// NULL is tested first, so it never reaches take and never fails the row.
std::string RowReader::nullable_text(int column) {
  return row_.is_null(column) ? std::string() : text(column);
}

double RowReader::nullable_number(int column) {
  return row_.is_null(column) ? 0 : number(column);
}

RowMap RowReader::map() {
  RowMap m = row_.map();
  const auto non_finite = [](const Value& v) {
    const auto* d = std::get_if<double>(&v);
    return d != nullptr && !std::isfinite(*d);
  };
  // Most rows hold only finite values and return here.
  if (std::none_of(m.begin(), m.end(), [&](const auto& kv) { return non_finite(kv.second); }))
    return m;  // the usual row: no second pass over the names
  for (int i = 0; i < row_.size(); ++i) {
    // The map is keyed by lower-cased names, so each column is looked up under its lower-cased
    // name. A non-finite REAL fails the read at that column's index.
    if (non_finite(m[to_lower(row_.name(i))])) take<double>(i, std::nullopt);
  }
  return m;
}

void RowReader::fail(std::string error) {
  if (error_.empty()) error_ = std::move(error);
}

namespace detail {

std::string read_text(RowReader& r, int column, ReadAs how) {
  std::string text = how.null_as_empty ? r.nullable_text(column) : r.text(column);
  return how.trimmed ? trim(text) : text;
}

std::string too_many_columns(int fields, int columns) {
  return fmt::format("sql: expected {} destination arguments in Scan, not {}", columns, fields);
}

}  // namespace detail

// Returns a vector even when a column fails; the failure stays on the reader.
std::optional<std::vector<double>> read_numbers(RowReader& r) {
  std::vector<double> values;
  for (int i = 0; i < r.size(); ++i) values.push_back(r.number(i));
  return values;
}

// Only the first step is checked; an error on that step reads as no row.
bool exists(Lease& conn, const Statement& st) {
  return conn.query(st).next();
}

std::optional<double> RowReader::optional_number(int column) {
  if (row_.is_null(column)) return std::nullopt;
  return number(column);
}

}  // namespace kv::store
