#pragma once
// Settings of system_config that more than one subsystem reads.
#include "store/db.hpp"

#include <optional>
#include <string_view>

namespace kv::ledger::settings {

// The sales tax rate in percent, as text ("6", "6.25"). The counter pages and the web
// checkout use it; missing or empty, it is kDefaultTaxRate.
inline constexpr std::string_view kTaxRate = "tax_rate";
inline constexpr std::string_view kDefaultTaxRate = "6";

// The posted series' next number (see ledger::next_posted_number).
inline constexpr std::string_view kNextInvoiceNumber = "next_invoice_number";

// A tax rate text as a fraction (6 gives 0.06): plain decimal digits with at most one
// point, from 0 to 100. Anything else reads as nothing.
std::optional<double> tax_fraction(std::string_view percent);

// The rate web orders are taxed at: the setting when it holds a value, else 6 %. A stored
// value that does not read (saved around the settings route) falls back to 6 % too.
double web_tax_fraction(store::Lease& conn);
// The same rate in percent (6 for 6 %), as the web cart shows it.
double web_tax_percent(store::Lease& conn);

}  // namespace kv::ledger::settings
