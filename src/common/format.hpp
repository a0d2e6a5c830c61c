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

std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// The length of the white space rune at s[i] (ASCII blanks, U+0085, U+00A0 and the
// Unicode spaces such as U+2003 and U+3000); 0 when there is none.
std::size_t space_length(std::string_view s, std::size_t i);
// Trims white space, as space_length knows it, from both ends.
std::string trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
// First `n` bytes of `s` (the stored change texts are cut by bytes, not characters).
std::string cut_bytes(std::string_view s, std::size_t n);

}  // namespace kv
