// Rows and cursors: reading the results of a connection's statements, with the conversions
// the handlers rely on.
#include "store/connection.hpp"
#include "common/format.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "store/db.hpp"
#include "store/write_lane.hpp"

#include <sqlite3.h>

#include <cmath>
#include <utility>

namespace kv::store {

namespace {

// The bytes of a TEXT or BLOB column.
std::string_view column_bytes(sqlite3_stmt* s, int i) {
  // A BLOB column is read as a blob and every other storage class is read as text, so an integer
  // or float also comes back as its text form.
  const void* p = sqlite3_column_type(s, i) == SQLITE_BLOB
                      ? sqlite3_column_blob(s, i)
                      : static_cast<const void*>(sqlite3_column_text(s, i));
  // The count is taken after the pointer, so it measures the form just fetched (blob or text).
  int n = sqlite3_column_bytes(s, i);
  // A null pointer or zero length gives an empty view, so an empty value and a failed fetch read
  // alike.
  if (p == nullptr || n <= 0) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
}

}  // namespace

// ---- Row ----

int Row::size() const {
  return sqlite3_column_count(st_->stmt());
}

std::string Row::name(int i) const {
  const char* n = sqlite3_column_name(st_->stmt(), i);
  return n != nullptr ? n : "";
}

// Each storage class maps to its own variant kind; NULL, and any other type code, becomes
// std::monostate.
Value Row::value(int i) const {
  sqlite3_stmt* s = st_->stmt();
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(s, i);
    case SQLITE_TEXT:
      return std::string(column_bytes(s, i));
    case SQLITE_BLOB:
      return Blob{std::string(column_bytes(s, i))};
    default:
      return std::monostate{};
  }
}

// Integers are written in decimal, floats through format_g, and text and blobs are returned as
// their raw bytes; only NULL gives nullopt.
std::optional<std::string> Row::text(int i) const {
  sqlite3_stmt* s = st_->stmt();
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      return format_g(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return std::string(column_bytes(s, i));
    default:
      return std::nullopt;
  }
}

// Text and blobs are parsed with parse_float; integers are converted directly and skip the
// finiteness check below.
std::optional<double> Row::number(int i) const {
  sqlite3_stmt* s = st_->stmt();
  std::optional<double> v;
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
      v = sqlite3_column_double(s, i);
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      v = parse_float(column_bytes(s, i));
      break;
    default:
      return std::nullopt;
  }
  // No reply can carry an infinite or NaN figure: such a value reads as unreadable.
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> Row::integer(int i) const {
  sqlite3_stmt* s = st_->stmt();
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: {
      // A whole number within range reads; a fraction fails, as a conversion would.
      double d = sqlite3_column_double(s, i);
      // Accepts only whole values in [-2^63, 2^63): 3.0 reads 3, 2.5 fails, and 1e19 fails. NaN
      // fails both tests, because every comparison with it is false.
      if (std::trunc(d) != d || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(d);
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return parse_int(column_bytes(s, i));
    default:
      return std::nullopt;
  }
}

bool Row::is_null(int i) const {
  return sqlite3_column_type(st_->stmt(), i) == SQLITE_NULL;
}

// Keys are lower-cased, so two result columns that differ only in case, or that share a name, end
// with the later column's value. Blobs are stored as plain strings.
RowMap Row::map() const {
  RowMap m;
  const int n = size();
  for (int i = 0; i < n; ++i) {
    Value v = value(i);
    if (auto* b = std::get_if<Blob>(&v)) {
      std::string bytes = std::move(b->bytes);  // out of the variant before it changes kind
      v = std::move(bytes);
    }
    m[to_lower(name(i))] = std::move(v);
  }
  return m;
}

// ---- Cursor ----

Cursor::Cursor(Prepared* st, std::string error, WriteLane* lane)
    : st_(st), row_(st), error_(std::move(error)), lane_(lane) {}

// The source loses both its statement and its lane, so its destructor releases nothing and gives
// no lane back.
Cursor::Cursor(Cursor&& other) noexcept
    : st_(other.st_),
      row_(other.row_),
      error_(std::move(other.error_)),
      lane_(std::exchange(other.lane_, nullptr)) {
  other.st_ = nullptr;
}

Cursor::~Cursor() {
  finish();
}

// Repeatable: each pointer is cleared as it is used, so a second call, such as the destructor's
// after next() has finished, does nothing.
void Cursor::finish() {
  if (st_ != nullptr) st_->release();
  st_ = nullptr;
  if (lane_ != nullptr) std::exchange(lane_, nullptr)->give();
}

bool Cursor::next() {
  // After an error or a finish, every further call returns false.
  if (st_ == nullptr || !error_.empty()) return false;
  // Another thread already reset this statement through Prepared::abandon. Its release sees the
  // abandoned state and skips a second reset.
  if (st_->abandoned()) {
    error_ = kTxDone;
    finish();
    return false;
  }
  // SQL that compiled to no statement yields no rows.
  if (st_->stmt() == nullptr) {
    finish();
    return false;
  }
  int rc = sqlite3_step(st_->stmt());
  if (rc == SQLITE_ROW) return true;
  // The message is read before finish() resets the statement.
  if (rc != SQLITE_DONE) error_ = nonempty(sqlite3_errmsg(st_->db()));
  // Finished: give the statement (and the lane) back now rather than when the cursor goes.
  finish();
  return false;
}

// Works before the first next(); once the cursor has finished it returns an empty list.
std::vector<std::string> Cursor::column_names() const {
  std::vector<std::string> names;
  if (st_ == nullptr || st_->stmt() == nullptr) return names;
  const int n = sqlite3_column_count(st_->stmt());
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(st_->stmt(), i);
    names.emplace_back(name != nullptr ? name : "");
  }
  return names;
}

}  // namespace kv::store
