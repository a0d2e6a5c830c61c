#pragma once
// Typed column reads of one row, and the loop that decodes every row of a statement. A
// row is used only when every column it needs reads; the first column that does not
// gives the text the log lines show.
#include "store/db.hpp"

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

 private:
  template <class T>
  T take(int column, std::optional<T> v);
  const Row& row_;
  std::string error_;
};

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
