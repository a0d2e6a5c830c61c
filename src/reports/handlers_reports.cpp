// The analysis reports: customer sales ranking, stock ageing and fast movers.
#include "common/log.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "reports/handlers.hpp"
#include "reports/sql.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kv::reports {

namespace {

// A source or stock type filter: upper-cased, trimmed; blank or "ALL" selects all.
std::string filter_param(const http::Request& req, std::string_view name) {
  // "all" in any case, with any surrounding blanks, becomes the empty filter.
  std::string v = trim(to_upper(req.param(name)));
  return v == "ALL" ? std::string() : v;
}

// Any text that parse_int rejects, including empty text, gives 0.
std::int64_t whole_or_zero(std::string_view text) {
  return parse_int(text).value_or(0);
}

struct RankedCustomer {
  std::string id;
  std::string name;
  std::string phone;
  double mtd = 0;
  double ytd = 0;
};

}  // namespace

// Reads month and year from the first ten characters, which must hold exactly two slashes;
// anything else gives 0. "NEVER" gives 999, so it passes any threshold up to 999. For example,
// "03/.../2023" in year 2024, month 5 gives 12 + 2 = 14.
std::int64_t months_without_sale(std::string_view last_sale, std::int64_t year,
                                 std::int64_t month) {
  if (last_sale == "NEVER") return 999;
  if (last_sale.size() < 10) return 0;
  const std::string_view date = last_sale.substr(0, 10);
  const std::size_t first = date.find('/');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = date.find('/', first + 1);
  if (second == std::string_view::npos || date.find('/', second + 1) != std::string_view::npos)
    return 0;
  const std::int64_t m = whole_or_zero(date.substr(0, first));
  std::int64_t y = whole_or_zero(date.substr(second + 1));
  // A two-digit year such as 24 is read as 2024.
  if (y < 100) y += 2000;
  // Wrapping arithmetic: absurd years give some count, never undefined behaviour.
  const auto months = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(year) - static_cast<std::uint64_t>(y)) * 12u +
      (static_cast<std::uint64_t>(month) - static_cast<std::uint64_t>(m)));
  // A sale dated after the current month would count negative, so it is clamped to 0.
  return months > 0 ? months : 0;
}

http::Response handleCSRReport(const http::Request& /*req*/) {
  store::Lease conn = store::db()->acquire();
  // A failed sales query ranks nobody, silently.
  std::unordered_map<std::string, sql::CustomerSales> sales;
  // A failed sales read yields no rows, so every customer then falls below the filter below.
  for (auto& s :
       store::read_rows(conn, sql::customer_sales(sql::today()), sql::read_customer_sales).rows)
    sales[s.key] = std::move(s);

  // Only the three columns the ranking shows, typed: a row map per customer costs more
  // than the whole query.
  auto customers =
      store::read_rows(conn, sql::customer_contacts(store::cached_columns(conn, "customers")),
                       sql::read_customer_contact);
  if (!customers.ok()) return http::failed_listing("CSR QUERY ERROR", customers.error);

  std::vector<RankedCustomer> ranked;
  for (sql::CustomerContact& row : customers.rows) {
    // Upper-cased to match the TRIM(UPPER()) keys that customer_sales groups by.
    auto it = sales.find(to_upper(row.id));
    const double ytd = it == sales.end() ? 0 : it->second.ytd;
    const double mtd = it == sales.end() ? 0 : it->second.mtd;
    // Written as a negation, so a NaN figure is dropped along with customers having nothing above
    // 0.001 in either period.
    if (!(ytd > 0.001 || mtd > 0.001)) continue;
    RankedCustomer c{std::move(row.id), std::move(row.name), std::move(row.phone), mtd, ytd};
    if (c.name.empty()) c.name = "UNKNOWN";
    if (c.phone.empty()) c.phone = "---";
    ranked.push_back(std::move(c));
  }
  // Descending by year-to-date. std::sort is not stable, so customers with equal totals come out
  // in no set order.
  std::sort(ranked.begin(), ranked.end(),
            [](const RankedCustomer& a, const RankedCustomer& b) { return a.ytd > b.ytd; });

  json::array reply;
  reply.reserve(ranked.size());
  for (const RankedCustomer& c : ranked) {
    json::SortedObject o;
    o["customer_id"] = c.id;
    o["customer_name"] = c.name;
    o["mtd_sales"] = c.mtd;
    o["phone"] = c.phone;
    o["ytd_sales"] = c.ytd;
    reply.push_back(json::to_json(o));
  }
  return http::json_reply(reply);
}

// The threshold is 12 months when "months" is absent or not a whole number.
http::Response handlePSAReport(const http::Request& req) {
  const std::int64_t threshold = parse_int(req.param("months")).value_or(12);
  const sql::Today today = sql::today();
  const std::int64_t year = whole_or_zero(today.year), month = whole_or_zero(today.month);
  store::Lease conn = store::db()->acquire();
  return http::listing(
      conn, sql::stock_on_hand(filter_param(req, "source"), filter_param(req, "type")),
      sql::read_stock_row, http::ListingOptions{}, [&](PSAReportRow& row) -> const PSAReportRow* {
        row.months_no_sale = months_without_sale(row.last_sale_date, year, month);
        return row.months_no_sale >= threshold ? &row : nullptr;
      });
}

http::Response handleFMPReport(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  // The 25 parts with the highest year sales, optionally for one source.
  return http::listing(conn, sql::fast_movers(filter_param(req, "source")), sql::read_fast_mover);
}

}  // namespace kv::reports
