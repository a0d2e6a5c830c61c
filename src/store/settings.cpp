/*
 * Reads the tax rate setting as a fraction. tax_fraction accepts only a plain unsigned decimal
 * percentage of at most 100 and divides it by 100. web_tax_fraction looks the setting up in
 * system_config through conn and falls back to kDefaultFraction when the row is missing, blank or
 * unreadable; it logs only the unreadable case.
 */
#include "store/settings.hpp"

#include "common/log.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <string>

namespace kv::store::settings {

namespace {

constexpr double kDefaultFraction = 0.06;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> tax_fraction(std::string_view percent) {
  // Only digits and at most one dot are allowed, with at least one digit. Signs, exponents,
  // spaces, "inf" and "nan" never reach parse_float, so "7.25" gives 0.0725 while "-1", "1e2" and
  // "." give nullopt.
  const bool plain =
      !percent.empty() && std::count(percent.begin(), percent.end(), '.') <= 1 &&
      std::any_of(percent.begin(), percent.end(), is_digit) &&
      std::all_of(percent.begin(), percent.end(), [](char c) { return c == '.' || is_digit(c); });
  if (!plain) return std::nullopt;
  const std::optional<double> rate = parse_float(percent);
  // The upper bound is inclusive: "100" gives 1.0, but "100.5" gives nullopt.
  if (!rate || *rate > 100) return std::nullopt;
  return *rate / 100;
}

double web_tax_fraction(Lease& conn) {
  auto c = conn.query("SELECT value FROM system_config WHERE key = ?", {std::string(kTaxRate)});
  if (!c.next()) return kDefaultFraction;
  const std::string value = trim(c.row().text(0).value_or(""));
  if (value.empty()) return kDefaultFraction;
  if (auto rate = tax_fraction(value)) return *rate;
  logf(">> TAX RATE SETTING UNREADABLE, 6% USED: {}", value);
  return kDefaultFraction;
}

}  // namespace kv::store::settings
