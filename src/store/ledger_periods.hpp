#pragma once
// Period selection over the ledger's MM/DD/YYYY sale dates. Each condition keeps the
// literal test (LIKE or =) and, where the typed text allows, adds terms it implies so the
// kv_sales_history_period index can seek instead of scanning the ledger.
#include "store/db.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::store::ledger {

// The pieces of a date text split at "/" (an empty text is one empty piece).
std::vector<std::string> date_pieces(std::string_view date);

// Two pieces M/Y: the month, "h.sale_date LIKE ?" with M/%/Y. Anything else: one day,
// "h.sale_date = ?" with the text as given.
// Each condition is a WHERE fragment (no leading AND) with its arguments.
Statement period_condition(std::string_view date, std::string_view h = "h");

// The year: "h.sale_date LIKE ?" with %/Y, in parentheses so it can be ORed.
Statement year_condition(std::string_view year, std::string_view h = "h");

}  // namespace kv::store::ledger
