#pragma once
// Typed column reads of one row, and the loop that decodes every row of a statement. A
// row is used only when every column it needs reads; the first column that does not
// gives the text the log lines show.
#include "store/db.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv::store {

class RowReader {
 public:
  explicit RowReader(const Row& row) : row_(row) {}
  // NULL fails both; text that is not a number fails number().
  std::string text(int column);
  double number(int column);
  std::int64_t integer(int column);
  // NULL reads as the empty text or 0; other failures as above.
  std::string nullable_text(int column);
  double nullable_number(int column);
  // NULL reads as nullopt; other failures as above.
  std::optional<double> optional_number(int column);
  bool is_null(int column) const { return row_.is_null(column); }
  // The whole row as a row map; a REAL that is not finite fails the read.
  RowMap map();
  int size() const { return row_.size(); }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Fails the row with `error`, unless a column has failed it already.
  void fail(std::string error);

 private:
  template <class T>
  T take(int column, std::optional<T> v);
  const Row& row_;
  std::string error_;
};

// How read_record reads a column: by default NULL fails the row and texts stand as stored.
struct ReadAs {
  bool null_as_empty = false;  // NULL reads as the empty text or 0
  bool trimmed = false;        // texts lose their surrounding white space (common/text.hpp)
};
inline constexpr ReadAs kTrimmed{.trimmed = true};
inline constexpr ReadAs kTrimmedOrEmpty{.null_as_empty = true, .trimmed = true};

namespace detail {

template <class T>
inline constexpr bool is_list = false;
template <class T, class A>
inline constexpr bool is_list<std::vector<T, A>> = true;

template <class>
inline constexpr bool unreadable_type = false;

std::string read_text(RowReader& r, int column, ReadAs how);

template <class F, ReadAs how>
void read_column(RowReader& r, int column, F& field) {
  if constexpr (std::is_same_v<F, std::string>) {
    field = read_text(r, column, how);
  } else if constexpr (std::is_same_v<F, double>) {
    field = how.null_as_empty ? r.nullable_number(column) : r.number(column);
  } else if constexpr (std::is_same_v<F, std::int64_t>) {
    field = how.null_as_empty && r.is_null(column) ? 0 : r.integer(column);
  } else if constexpr (std::is_same_v<F, std::optional<double>>) {
    field = r.optional_number(column);
  } else {
    static_assert(unreadable_type<F>, "no column read for this field type");
  }
}

// Reads the fields of `record` from `column` on, nested records field by field.
template <ReadAs how, class T>
void read_fields(RowReader& r, int& column, T& record) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  boost::mp11::mp_for_each<Members>([&](auto member) {
    auto& field = record.*member.pointer;
    using F = std::remove_cvref_t<decltype(field)>;
    if constexpr (is_list<F>) {
      return;
    } else if constexpr (boost::describe::has_describe_members<F>::value) {
      read_fields<how>(r, column, field);
    } else {
      if (column < r.size()) read_column<F, how>(r, column, field);
      ++column;
    }
  });
}

std::string too_many_columns(int fields, int columns);

}  // namespace detail

// One row as a T, the decoder of read_rows, read_one and http::listing. A described record
// takes the columns in the order of its fields (nested records field by field); a list
// field is no column and stays empty, and a statement may select only the leading fields,
// the rest keeping their defaults. Any other T is the row's one column (text, number,
// integer, or optional<double>, NULL as nullopt), and a RowMap the whole row. A column
// left over fails the row: the statement and the record have come apart.
template <class T, ReadAs how = ReadAs{}>
std::optional<T> read_record(RowReader& r) {
  if constexpr (std::is_same_v<T, RowMap>) {
    return r.map();
  } else {
    T out{};
    int columns = 1;
    if constexpr (boost::describe::has_describe_members<T>::value) {
      columns = 0;
      detail::read_fields<how>(r, columns, out);
    } else {
      detail::read_column<T, how>(r, 0, out);
    }
    if (r.size() > columns) r.fail(detail::too_many_columns(columns, r.size()));
    return out;
  }
}

// Every column of the row as a number (an aggregate's sums).
std::optional<std::vector<double>> read_numbers(RowReader& r);

// Whether `st` gives a row; a statement that fails gives none.
bool exists(Lease& conn, const Statement& st);

// What a decoder gives for one row: its value, or nullopt to leave the row out.
template <class Decode>
using Decoded = std::invoke_result_t<Decode&, RowReader&>;
template <class Decode>
using DecodedValue = typename Decoded<Decode>::value_type;

template <class T>
struct Rows {
  std::vector<T> rows;
  std::string error;  // the statement's own failure; empty when it ran to the end
  bool ok() const { return error.empty(); }
};

// Runs `st` and decodes each row with `decode(RowReader&) -> std::optional<T>`. A row
// that a column fails to read is left out, and its reader's error handed to
// `unreadable` when given.
template <class Decode>
Rows<DecodedValue<Decode>> read_rows(
    Lease& conn, const Statement& st, Decode decode,
    const std::function<void(const std::string&)>& unreadable = {}) {
  Rows<DecodedValue<Decode>> out;
  auto c = conn.query(st);
  while (c.next()) {
    RowReader r(c.row());
    auto v = decode(r);
    if (!r.ok()) {
      if (unreadable) unreadable(r.error());
      continue;
    }
    if (v) out.rows.push_back(std::move(*v));
  }
  if (!c.ok()) out.error = c.error();
  return out;
}

// The first row of `st`, decoded. Without a row, `error` says why: the statement's
// failure, "sql: no rows in result set", or the column that could not be read.
template <class T>
struct One {
  std::optional<T> value;
  std::string error;
};

template <class Decode>
One<DecodedValue<Decode>> read_one(Lease& conn, const Statement& st, Decode decode) {
  One<DecodedValue<Decode>> out;
  auto c = conn.query(st);
  if (!c.next()) {
    out.error = c.ok() ? "sql: no rows in result set" : c.error();
    return out;
  }
  RowReader r(c.row());
  auto v = decode(r);
  if (!r.ok()) {
    out.error = r.error();
    return out;
  }
  out.value = std::move(v);
  if (!out.value) out.error = "sql: no rows in result set";
  return out;
}

}  // namespace kv::store
