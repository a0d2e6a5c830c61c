/*
 * Reads the tax rate from system_config. tax_percent accepts only plain decimal text from 0 to
 * 100. The web functions fall back to kDefaultTaxRate when the row is missing, empty or
 * unreadable.
 */
#include "ledger/settings.hpp"

#include "common/log.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <string>

namespace kv::ledger::settings {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The rate text in percent, when it reads (see tax_fraction).
std::optional<double> tax_percent(std::string_view percent) {
  // "6.25" passes. "-1", " 6", "6%", "1.2.3" and "." fail, because a sign, a blank, another
  // character, a second point or the lack of any digit breaks the test.
  const bool plain =
      !percent.empty() && std::count(percent.begin(), percent.end(), '.') <= 1 &&
      std::any_of(percent.begin(), percent.end(), is_digit) &&
      std::all_of(percent.begin(), percent.end(), [](char c) { return c == '.' || is_digit(c); });
  if (!plain) return std::nullopt;
  const std::optional<double> rate = parse_float(percent);
  // 0 is accepted; anything above 100 is refused.
  if (!rate || *rate > 100) return std::nullopt;
  return rate;
}

// kDefaultTaxRate in percent.
double default_percent() {
  return tax_percent(kDefaultTaxRate).value_or(0);
}

}  // namespace

std::optional<double> tax_fraction(std::string_view percent) {
  // "6.25" reads as 6.25 and is returned as 0.0625.
  if (auto rate = tax_percent(percent)) return *rate / 100;
  return std::nullopt;
}

double web_tax_percent(store::Lease& conn) {
  auto c = conn.query("SELECT value FROM system_config WHERE key = ?", {std::string(kTaxRate)});
  if (!c.next()) return default_percent();
  // Trimmed first, so " 6 " reads as 6. A NULL value reads as empty.
  const std::string value = trim(c.row().text(0).value_or(""));
  if (value.empty()) return default_percent();
  if (auto rate = tax_percent(value)) return *rate;
  // An unreadable value is logged with its text before the default is used.
  logf(">> TAX RATE SETTING UNREADABLE, 6% USED: {}", value);
  return default_percent();
}

double web_tax_fraction(store::Lease& conn) {
  // Derived from the percent, so the cart's figure and the taxed fraction always agree.
  return web_tax_percent(conn) / 100;
}

}  // namespace kv::ledger::settings
