/*
 * Turns loosely typed stored values and JSON values into numbers and text. Text first goes through
 * leading_token, which skips leading white space. float_token then cuts the prefix a "%f" scan
 * would take, and token_value parses that prefix; convertToFloat turns any failure into 0. The
 * Value overloads dispatch on the variant's alternative. The coalesce functions take the first
 * listed column whose value is not null, then print or convert it.
 */
#include "store/values.hpp"

#include "common/format.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

#include <cmath>
#include <string>

namespace kv::store {

namespace {

bool one_of(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// The token a "%f" scan takes from the start of `s` (after the white space).
std::string_view float_token(std::string_view s) {
  std::size_t i = 0;
  auto accept = [&](std::string_view set) {
    if (i < s.size() && one_of(s[i], set)) {
      ++i;
      return true;
    }
    return false;
  };
  if (accept("nN") && accept("aA") && accept("nN")) return s.substr(0, i);
  accept("+-");
  if (accept("iI") && accept("nN") && accept("fF")) return s.substr(0, i);
  // The underscore is taken among the digits, so "1_000" stays one token and parse_float alone
  // decides whether it reads.
  std::string_view digits = "0123456789_";
  std::string_view exp = "eEpP";
  // After "0x" the digit set widens to hex letters and only p can start an exponent, because e is
  // a hex digit: "0x1e3" is one mantissa with no exponent.
  if (accept("0") && accept("xX")) {
    digits = "0123456789aAbBcCdDeEfF_";
    exp = "pP";
  }
  while (accept(digits)) {
  }
  if (accept(".")) {
    while (accept(digits)) {
    }
  }
  // Exponent digits are always decimal. A marker with no digits stays in the token: "12EA" gives
  // the token "12E", whose parse fails, so convertToFloat returns 0.
  if (accept(exp)) {
    accept("+-");
    while (accept("0123456789_")) {
    }
  }
  return s.substr(0, i);
}

// The scanned token as a number; a decimal mantissa may carry a binary "p" exponent.
std::optional<double> token_value(std::string_view token) {
  // Only a lower-case p takes this path; "1P3" is left to the strict read, which fails.
  std::size_t p = token.find('p');
  bool hex = token.find_first_of("xX") != std::string_view::npos;
  // A decimal mantissa with a p exponent is scaled by a power of two: "3p2" is 3 × 2² = 12. A hex
  // token goes whole to parse_float instead.
  if (p != std::string_view::npos && !hex) {
    auto mantissa = parse_float(token.substr(0, p));
    auto exponent = parse_int(token.substr(p + 1));
    if (!mantissa || !exponent) return std::nullopt;
    // Clamping to ±100000 keeps the int conversion in range; ldexp then saturates to infinity or
    // zero, so the clamp does not change the result.
    int e = *exponent > 100000 ? 100000 : (*exponent < -100000 ? -100000 : int(*exponent));
    return std::ldexp(*mantissa, e);
  }
  return parse_float(token);
}

// The number token of a text after its leading white space.
std::string_view leading_token(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // The loop advances by space_length until it reports 0 at a character that is not white space.
    std::size_t n = space_length(text, i);
    if (n == 0) break;
    i += n;
  }
  return float_token(text.substr(i));
}

}  // namespace

double convertToFloat(std::string_view text) {
  return token_value(leading_token(text)).value_or(0.0);
}

LeadingNumber leading_number(std::string_view text) {
  const std::string_view token = leading_token(text);
  // The token is returned even when it does not parse, so a caller can tell "no number here"
  // (empty token) from a token that fails to read.
  return {token, token_value(token)};
}

double convertToFloat(const Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return convertToFloat(std::string_view(*s));
  // A blob's bytes are read as text, exactly like a string.
  if (const auto* b = std::get_if<Blob>(&v)) return convertToFloat(std::string_view(b->bytes));
  // Any other alternative, null included, gives 0.
  return 0;
}

double convertToFloat(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::double_:
      return v.get_double();
    case boost::json::kind::int64:
      return static_cast<double>(v.get_int64());
    case boost::json::kind::uint64:
      // Values above 2^53 lose precision in the conversion to double.
      return static_cast<double>(v.get_uint64());
    case boost::json::kind::string:
      // JSON strings take the same text path, so "  3.5kg" gives 3.5. Null, booleans, arrays and
      // objects fall to the default and give 0.
      return convertToFloat(std::string_view(v.get_string().data(), v.get_string().size()));
    default:
      return 0;
  }
}

std::string print_value(const Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) return format_g(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Blob>(&v)) return b->bytes;
  return "<nil>";
}

boost::json::value to_json_value(const Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return boost::json::string(*s);
  if (const auto* b = std::get_if<Blob>(&v)) return boost::json::string(b->bytes);
  return nullptr;
}

namespace {
// A key whose value is null is skipped like a missing key: with keys {"a","b"}, a null and b 5,
// b's value is returned. The pointer stays valid only while row is unchanged.
const Value* first_present(const RowMap& row, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = row.find(std::string(key));
    if (it != row.end() && !std::holds_alternative<std::monostate>(it->second)) {
      return &it->second;
    }
  }
  return nullptr;
}
}  // namespace

std::string coalesceString(const RowMap& row, std::initializer_list<std::string_view> keys) {
  const Value* v = first_present(row, keys);
  // An empty string is a present value, so it wins over later keys and yields the empty text.
  return v != nullptr ? trim(print_value(*v)) : std::string();
}

double coalesceFloat(const RowMap& row, std::initializer_list<std::string_view> keys) {
  const Value* v = first_present(row, keys);
  return v != nullptr ? convertToFloat(*v) : 0.0;
}

}  // namespace kv::store
