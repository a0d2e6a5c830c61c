#pragma once
// Value printing as the system's texts show it (the %v of log lines and change texts).
#include <boost/json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Shortest round-trip digits; exponent form when the decimal exponent is below -4 or is
// 6 or more, with at least two exponent digits (1e+06, 1.5e-05, 1.234567e+06).
std::string format_g(double v);

// %v of a request value: text as is, number as format_g, true/false, null as "<nil>",
// arrays as [a b c] and objects as map[k:v ...] with sorted keys.
std::string format_v(const boost::json::value& v);

}  // namespace kv
