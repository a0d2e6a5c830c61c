#include "store/row_reader.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kv::store {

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
  if (std::none_of(m.begin(), m.end(), [&](const auto& kv) { return non_finite(kv.second); }))
    return m;  // the usual row: no second pass over the names
  for (int i = 0; i < row_.size(); ++i) {
    if (non_finite(m[to_lower(row_.name(i))])) take<double>(i, std::nullopt);
  }
  return m;
}

std::optional<double> RowReader::optional_number(int column) {
  if (row_.is_null(column)) return std::nullopt;
  return number(column);
}

}  // namespace kv::store
