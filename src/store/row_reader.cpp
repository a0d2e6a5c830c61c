#include "store/row_reader.hpp"

#include <fmt/format.h>

namespace kv::store {

template <class T>
T RowReader::take(int column, const std::optional<T>& v) {
  if (v) return *v;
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

std::string RowReader::nullable_text(int column) {
  auto v = row_.nullable_text(column);
  return take(column, v ? std::optional<std::string>(v->value_or("")) : std::nullopt);
}

double RowReader::nullable_number(int column) {
  auto v = row_.nullable_number(column);
  return take(column, v ? std::optional<double>(v->value_or(0)) : std::nullopt);
}

}  // namespace kv::store
