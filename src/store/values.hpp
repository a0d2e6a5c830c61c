#pragma once
// Loosely typed values of takeover databases and request bodies.
#include "common/json.hpp"
#include "store/db.hpp"

#include <boost/json/value.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace kv::store {

// A leading number as a formatted scan with "%f" reads it: white space skipped, sign,
// digits, fraction, exponent, NaN/Inf, hex floats; the rest ignored; 0 when none.
// An exponent marker without digits spoils the number ("12EA" gives 0).
double convertToFloat(std::string_view text);
// NULL 0; INTEGER and REAL their value; TEXT and BLOB as text above.
double convertToFloat(const Value& v);
// null 0; number its value; string as text above; true/false, arrays, objects 0.
double convertToFloat(const boost::json::value& v);

// Bounds on every figure a request may write: finite and at most this in magnitude, so no
// sum a report makes can overflow.
inline constexpr double kMaxAmount = 1e12;
bool figure_allowed(double v);
// A text the writers read with convertToFloat: refused when its number reads as infinite
// or not-a-number, lies beyond kMaxAmount, or has digits yet cannot be read ("1e999"),
// which would otherwise be stored as 0. A text with no number in front (read as 0) passes.
bool figure_allowed(std::string_view text);
// A JSON number or a text as above; other kinds carry no figure and pass.
bool figure_allowed(const boost::json::value& v);
// Every number of a decoded request record, nested records and lists included.
template <class T>
bool figures_allowed(const T& record) {
  return json::numbers_within(record, kMaxAmount);
}

// %v of a stored value: text as is, integer in decimal, real as format_g, "<nil>" null.
std::string print_value(const Value& v);
// The stored value as a JSON value: integer, real, text (blob as text), null.
boost::json::value to_json_value(const Value& v);

// First key present with a non-null value: print_value of it, trimmed (an empty text
// wins too); the empty text when none.
std::string coalesceString(const RowMap& row, std::initializer_list<std::string_view> keys);
// First key present with a non-null value: convertToFloat of it; 0 when none.
double coalesceFloat(const RowMap& row, std::initializer_list<std::string_view> keys);

// An SQL identifier in double quotes, each double quote inside doubled.
std::string quote_identifier(std::string_view name);

}  // namespace kv::store
