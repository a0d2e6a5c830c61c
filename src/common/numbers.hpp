#pragma once
// Number texts shared by the writers and readers: shortest round-trip digits and the
// strict whole-text reads the database driver and the scanner apply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// A finite double as its shortest round-trip digits: value = d.ddd x 10^exponent.
struct ShortestDigits {
  bool negative = false;
  std::string digits;  // at least one digit, no leading zero unless the value is zero
  int exponent = 0;
};
ShortestDigits shortest_digits(double finite);

// 123.45, 0.001, 100000 (no exponent, no trailing fraction zeros).
std::string render_fixed(const ShortestDigits& d);
// 1.2345e+02; the exponent has at least `min_exp_digits` digits and always a sign.
std::string render_exponent(const ShortestDigits& d, int min_exp_digits);

// The whole text as a float, as Go's strconv.ParseFloat reads it: optional sign, decimal
// or 0x hexadecimal mantissa (hex needs a p exponent), underscores between digits,
// "Inf"/"Infinity"/"NaN" in any case. No blanks. A value beyond the double range fails;
// one below it reads as zero.
std::optional<double> parse_float(std::string_view s);
// To the cent, half a cent away from zero (8.745, held as 8.74499..., gives 8.75), as the
// counter pages round every amount they send.
double to_cents(double v);

// The whole text as a base-10 int64 (optional sign, digits only); overflow fails.
std::optional<std::int64_t> parse_int(std::string_view s);

}  // namespace kv
