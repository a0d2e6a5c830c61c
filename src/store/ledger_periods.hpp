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

// The financial statements test the sale date with its surrounding white space removed
// (blanks, tabs, line ends); the kv_sales_history_fin_year index is built on this text.
std::string trimmed_sale_date(std::string_view h = "h");
// The trimmed date ends with the year text: "substr(<trimmed>, -N) = ?", exact, and the
// form the kv_sales_history_fin_year index seeks on.
Statement ends_with_year(std::string_view year, std::string_view h = "h");
// A date expression begins with the two-digit month and "/": "substr(<date>, 1, 3) = ?".
Statement begins_with_month(std::string_view month, std::string_view date_expr);
// The first two characters of a date expression as a whole number (an optional "+" and a
// digit, or two digits); 0 when they are not one.
std::string leading_month_number(std::string_view date_expr);

}  // namespace kv::store::ledger
