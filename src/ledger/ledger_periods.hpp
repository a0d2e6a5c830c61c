#pragma once
// Period selection over the ledger's MM/DD/YYYY sale dates. Each condition keeps the
// literal test (LIKE or =) and, where the typed text allows, adds terms it implies so the
// kv_sales_history_period index can seek instead of scanning the ledger.
#include "store/db.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

// The pieces of a date text split at "/" (an empty text is one empty piece).
std::vector<std::string> date_pieces(std::string_view date);

// Two pieces M/Y: the month, "h.sale_date LIKE ?" with M/%/Y. Anything else: one day,
// "h.sale_date = ?" with the text as given.
// Each condition is a WHERE fragment (no leading AND) with its arguments.
store::Statement period_condition(std::string_view date, std::string_view h = "h");

// The year: "h.sale_date LIKE ?" with %/Y, in parentheses so it can be ORed.
store::Statement year_condition(std::string_view year, std::string_view h = "h");

// The financial statements test the sale date with its surrounding white space removed
// (blanks, tabs, line ends); the kv_sales_history_fin_year index is built on this text.
std::string trimmed_sale_date(std::string_view h = "h");
// The trimmed date ends with the year text: "substr(<trimmed>, -N) = ?", exact, and the
// form the kv_sales_history_fin_year index seeks on.
store::Statement ends_with_year(std::string_view year, std::string_view h = "h");
// A date expression begins with the two-digit month and "/": "substr(<date>, 1, 3) = ?".
store::Statement begins_with_month(std::string_view month, std::string_view date_expr);
// The first two characters of a date expression as a whole number (an optional "+" and a
// digit, or two digits); 0 when they are not one.
std::string leading_month_number(std::string_view date_expr);

// Newest first by the calendar, not by the text (whose MM/DD/YYYY order puts December of
// any year before January): the key is YYYYMMDD of a date that reads as MM/DD/YYYY
// (two digits, two digits, four digits) and NULL for any other, so in descending order an
// unreadable date comes after every readable one. The index of a listing that walks this
// order is built on the same text.
std::string chronological_key(std::string_view date_expr);
// The same for a date and time MM/DD/YYYY HH:MM:SS: YYYYMMDD followed by the rest of the
// text after the date.
std::string chronological_time_key(std::string_view datetime_expr);
// "<chronological key> DESC, <date> DESC": the date text orders the unreadable ones among
// themselves as before; a listing appends its own tie-breaks.
std::string newest_first(std::string_view date_expr);
std::string newest_first_time(std::string_view datetime_expr);

}  // namespace kv::ledger
