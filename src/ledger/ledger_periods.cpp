/*
 * Builds SQL fragments with their parameters that pick ledger rows by month, year or day over
 * MM/DD/YYYY sale dates, plus keys that sort such text dates by the calendar. period_condition and
 * year_condition keep a LIKE test and, when the year is four digits, add_year_term appends an
 * exact suffix test that the period index can seek on. date_pieces splits the typed text.
 * chronological_key and its time variant rearrange a well-shaped date into YYYYMMDD and give NULL
 * for any other text; the newest_first helpers pair that key with the raw text.
 */
#include "ledger/ledger_periods.hpp"

#include <algorithm>

namespace kv::ledger {

namespace {

// Only exactly four ASCII digits count, so "24" or "202A" adds no year term.
bool is_year(std::string_view y) {
  return y.size() == 4 &&
         std::all_of(y.begin(), y.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text matching "%/" + Y (Y four ASCII digits) ends with those five characters, so
// this term selects a superset of the LIKE's rows that the period index can seek.
void add_year_term(store::Statement& c, const std::string& col, std::string_view year) {
  // substr(col, -5) always has five characters, so a suffix of any other length would match
  // nothing and wrongly empty the result; only the LIKE stays.
  if (!is_year(year)) return;
  c.sql += " AND substr(" + col + ", -5) = ?";
  std::string suffix = "/";
  suffix += year;
  c.params.push_back(std::move(suffix));
}

// GLOB matches the whole text case-sensitively, so "3/5/2024" or a date with a trailing blank
// fails the shape and gets a NULL key.
constexpr std::string_view kDateShape = "[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]";

// "03/15/2024" gives "2024" || "03" || "15" = "20240315", which sorts as text in calendar order.
std::string year_month_day(const std::string& d) {
  return "substr(" + d + ", 7, 4) || substr(" + d + ", 1, 2) || substr(" + d + ", 4, 2)";
}

}  // namespace

std::string chronological_key(std::string_view date_expr) {
  const std::string d(date_expr);
  return "(CASE WHEN " + d + " GLOB '" + std::string(kDateShape) + "' THEN " + year_month_day(d) +
         " END)";
}

std::string chronological_time_key(std::string_view datetime_expr) {
  const std::string d(datetime_expr);
  // The trailing * lets a time follow; substr(d, 11) keeps everything after the year, e.g. "
  // 14:05:00", so rows of one day order by their time text.
  return "(CASE WHEN " + d + " GLOB '" + std::string(kDateShape) + "*' THEN " + year_month_day(d) +
         " || substr(" + d + ", 11) END)";
}

std::string newest_first(std::string_view date_expr) {
  return chronological_key(date_expr) + " DESC, " + std::string(date_expr) + " DESC";
}

std::string newest_first_time(std::string_view datetime_expr) {
  return chronological_time_key(datetime_expr) + " DESC, " + std::string(datetime_expr) + " DESC";
}

// "03/2024" gives {"03", "2024"}; "03/15/2024" gives three pieces; a trailing slash gives an empty
// last piece.
std::vector<std::string> date_pieces(std::string_view date) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = date.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.emplace_back(date.substr(start));
      return pieces;
    }
    pieces.emplace_back(date.substr(start, slash - start));
    start = slash + 1;
  }
}

store::Statement period_condition(std::string_view date, std::string_view h) {
  const std::string col = std::string(h) + ".sale_date";
  const auto pieces = date_pieces(date);
  store::Statement c;
  // A full date, a bare word or three or more pieces is matched exactly as typed.
  if (pieces.size() != 2) {
    c.sql = col + " = ?";
    c.params.push_back(std::string(date));
    return c;
  }
  // SQLite turns the LIKE's fixed month prefix into a range on the index's NOCASE column.
  c.sql = col + " LIKE ?";
  // "3/2024" gives "3/%/2024"; the month is not padded, so it matches only dates whose text begins
  // "3/".
  c.params.push_back(pieces[0] + "/%/" + pieces[1]);
  add_year_term(c, col, pieces[1]);
  return c;
}

store::Statement year_condition(std::string_view year, std::string_view h) {
  const std::string col = std::string(h) + ".sale_date";
  store::Statement c;
  // The parenthesis keeps the added year term grouped with the LIKE when the caller ORs this with
  // other conditions.
  c.sql = "(" + col + " LIKE ?";
  std::string pattern = "%/";
  pattern += year;
  c.params.push_back(std::move(pattern));
  add_year_term(c, col, year);
  c.sql += ")";
  return c;
}

std::string trimmed_sale_date(std::string_view h) {
  // The codes are space, tab, line feed, vertical tab, form feed and carriage return, removed from
  // both ends.
  return "TRIM(" + std::string(h) + ".sale_date, char(32, 9, 10, 11, 12, 13))";
}

store::Statement ends_with_year(std::string_view year, std::string_view h) {
  // The suffix length follows the year text, so "2024" tests the last four characters; the year is
  // not checked for digits here.
  return {"substr(" + trimmed_sale_date(h) + ", -" + std::to_string(year.size()) + ") = ?",
          {std::string(year)}};
}

store::Statement begins_with_month(std::string_view month, std::string_view date_expr) {
  std::string prefix(month);
  prefix += "/";
  // "03" gives the prefix "03/" tested over three characters; a one-digit "3" gives "3/" over two.
  return {"substr(" + std::string(date_expr) + ", 1, " + std::to_string(prefix.size()) + ") = ?",
          {std::move(prefix)}};
}

std::string leading_month_number(std::string_view date_expr) {
  const std::string d(date_expr);
  // "07/04/2024" gives 7, "+3/04/2024" gives 3, and "7/04/2024" fails both patterns and gives 0.
  return "(CASE WHEN substr(" + d + ", 1, 2) GLOB '[0-9][0-9]' THEN CAST(substr(" + d +
         ", 1, 2) AS INTEGER) WHEN substr(" + d + ", 1, 2) GLOB '[+][0-9]' THEN CAST(substr(" + d +
         ", 2, 1) AS INTEGER) ELSE 0 END)";
}

}  // namespace kv::ledger
