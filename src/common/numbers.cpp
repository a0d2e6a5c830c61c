/*
 * Converts doubles to and from text. shortest_digits splits std::to_chars' shortest round-trip
 * output into a sign, a digit string and a decimal exponent. render_fixed and render_exponent lay
 * those parts out as plain decimal or d.ddde±x, so each caller picks the form per value.
 * parse_float checks the whole text against its own grammar, then hands a copy without underscores
 * to strtod_l under a cached C locale, so the result does not depend on the process locale.
 * parse_int uses std::from_chars and requires it to consume every character, and to_cents rounds
 * amounts to two decimals.
 */
#include "common/numbers.hpp"

#include "common/text.hpp"

#include <locale.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kv {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  // Only ASCII letters are lowered, so a-f and A-F both count.
  char l = ascii_lower(c);
  return is_digit(c) || (l >= 'a' && l <= 'f');
}

// Underscores may only separate digits, or follow a base prefix.
bool underscores_ok(std::string_view s) {
  // saw holds the class of the last character: ^ at the start, 0 after a digit or base prefix, _
  // after an underscore, ! after anything else, such as a dot or an exponent letter. 1_000 and
  // 0x_1F pass; _1, 1__0, 1_.5 and 1_ fail.
  char saw = '^';
  std::size_t i = 0;
  // The sign is dropped first, so -1_0 is judged as 1_0.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (ascii_lower(s[1]) == 'b' || ascii_lower(s[1]) == 'o' || ascii_lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = ascii_lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (is_digit(s[i]) || (hex && is_hex_digit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// strtod bound to the C locale, whatever the process locale is.
locale_t c_locale() {
  // Created on first use and kept for the life of the process; strtod_l then reads a dot as the
  // decimal separator whatever setlocale has set.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

ShortestDigits shortest_digits(double finite) {
  ShortestDigits out;
  char buf[64];
  // Scientific form with no precision gives the shortest digits that round-trip: 123.45 prints as
  // 1.2345e+02, giving digits 12345 and exponent 2.
  auto res = std::to_chars(buf, buf + sizeof buf, finite, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  if (!text.empty() && text[0] == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exp = text.substr(e + 1);
  // The exponent in scientific form always carries a sign, so reading the number starts one
  // character later.
  bool exp_neg = exp[0] == '-';
  int value = 0;
  std::from_chars(exp.data() + 1, exp.data() + exp.size(), value);
  out.exponent = exp_neg ? -value : value;
  return out;
}

// Digits 12345 with exponent 2 give 123.45; 1 with exponent -3 gives "0." plus two zeros and 1,
// i.e. 0.001; 1 with exponent 5 gives 100000.
std::string render_fixed(const ShortestDigits& d) {
  std::string s;
  if (d.negative) s.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    s += "0.";
    s.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    s += d.digits;
    return s;
  }
  const int int_digits = d.exponent + 1;
  if (n <= int_digits) {
    s += d.digits;
    s.append(static_cast<std::size_t>(int_digits - n), '0');
  } else {
    s.append(d.digits, 0, static_cast<std::size_t>(int_digits));
    s.push_back('.');
    s.append(d.digits, static_cast<std::size_t>(int_digits), std::string::npos);
  }
  return s;
}

// Digits 15 with exponent 21 and min_exp_digits 1 give 1.5e+21; with a minimum of 2, exponent 2 is
// written e+02.
std::string render_exponent(const ShortestDigits& d, int min_exp_digits) {
  std::string s;
  if (d.negative) s.push_back('-');
  s.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    s.push_back('.');
    s.append(d.digits, 1, std::string::npos);
  }
  s.push_back('e');
  s.push_back(d.exponent < 0 ? '-' : '+');
  std::string exp = std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
  if (static_cast<int>(exp.size()) < min_exp_digits) {
    s.append(static_cast<std::size_t>(min_exp_digits) - exp.size(), '0');
  }
  s += exp;
  return s;
}

std::optional<double> parse_float(std::string_view s) {
  if (s.empty()) return std::nullopt;

  // The special words.
  {
    std::string_view rest = s;
    bool neg = false;
    bool signed_ = false;
    // A sign is allowed before the Inf words but not before NaN, so +nan falls through to the
    // digit scan and fails.
    if (rest[0] == '+' || rest[0] == '-') {
      neg = rest[0] == '-';
      signed_ = true;
      rest.remove_prefix(1);
    }
    if (iequals(rest, "inf") || iequals(rest, "infinity")) {
      return neg ? -std::numeric_limits<double>::infinity()
                 : std::numeric_limits<double>::infinity();
    }
    if (!signed_ && iequals(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  }

  // Syntax: [sign] (digits [. digits] | . digits) [exponent], or a hex mantissa with a
  // mandatory p exponent.
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool hex = false;
  // i + 2 < size requires a character after 0x, so a bare 0x is scanned as decimal and fails at
  // the x.
  if (i + 2 < s.size() && s[i] == '0' && ascii_lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool underscores = false;
  bool saw_dot = false;
  bool saw_digits = false;
  // The loop only sorts the characters: a second dot or any other character ends the mantissa, and
  // where the underscores sit is checked later by underscores_ok.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (saw_dot) break;
      saw_dot = true;
    } else if (is_digit(c) || (hex && is_hex_digit(c))) {
      saw_digits = true;
    } else {
      break;
    }
  }
  if (!saw_digits) return std::nullopt;
  const char exp_char = hex ? 'p' : 'e';
  // A hex mantissa needs its p exponent: 0x1p-2 reads as 0.25 while 0x1 fails. The exponent must
  // begin with a digit, so 1e_5 fails.
  if (i < s.size() && ascii_lower(s[i]) == exp_char) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !is_digit(s[i])) return std::nullopt;
    for (; i < s.size() && (is_digit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    return std::nullopt;
  }
  // Any character left over, such as a blank or a second dot, fails the whole text.
  if (i != s.size()) return std::nullopt;
  if (underscores && !underscores_ok(s)) return std::nullopt;

  std::string text;
  text.reserve(s.size());
  for (char c : s) {
    if (c != '_') text.push_back(c);
  }
  // errno is cleared so that only this call's ERANGE is tested below.
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(text.c_str(), &end, c_locale());
  // strtod_l must consume the whole copy without underscores for the value to be accepted.
  if (end != text.c_str() + text.size()) return std::nullopt;
  // Overflow fails; underflow reads as the (signed) zero or subnormal strtod gives.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> parse_int(std::string_view s) {
  // from_chars does not take a leading +, so one is removed first. +-5 is refused outright because
  // from_chars would then accept -5.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // A value out of int64 range sets an error code, and trailing text such as 12a stops before the
  // end; both fail.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace kv

namespace kv {

double to_cents(double v) {
  // The nudge takes a half cent held just below its true value (8.745 as 8.74499...) up.
  const double c = std::round(std::abs(v) * 100 + 1e-7) / 100;
  // The rounding runs on the magnitude, so halves go away from zero (-8.745 gives -8.75), and
  // copysign puts the sign back. A zero result is returned as +0.0, so -0.001 does not become -0.
  return c == 0 ? 0.0 : std::copysign(c, v);
}

}  // namespace kv
