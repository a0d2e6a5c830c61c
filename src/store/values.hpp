#pragma once
// Loosely typed values of takeover databases and request bodies.
#include "store/db.hpp"

#include <boost/json/value.hpp>

#include <initializer_list>
#include <optional>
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

// The number token a "%f" scan takes after the leading white space, and its value when
// the token reads as one.
struct LeadingNumber {
  std::string_view token;
  std::optional<double> value;
};
LeadingNumber leading_number(std::string_view text);

// %v of a stored value: text as is, integer in decimal, real as format_g, "<nil>" null.
std::string print_value(const Value& v);
// The stored value as a JSON value: integer, real, text (blob as text), null.
boost::json::value to_json_value(const Value& v);

// First key present with a non-null value: print_value of it, trimmed (an empty text
// wins too); the empty text when none.
std::string coalesceString(const RowMap& row, std::initializer_list<std::string_view> keys);
// First key present with a non-null value: convertToFloat of it; 0 when none.
double coalesceFloat(const RowMap& row, std::initializer_list<std::string_view> keys);

}  // namespace kv::store
