// Who sold: the clerks of listed invoices, for the pages that show an invoice, and sales
// by clerk for a report period.
#include "common/clock.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/records.hpp"
#include "invoicing/sql.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::invoicing {

namespace {

// As many as a journal page lists.
constexpr std::size_t kMaxInvoices = 1000;

}  // namespace

http::Response handleInvoiceClerks(const http::Request& req) {
  std::vector<std::string> numbers;
  const std::string given = req.param("invoices");
  std::string_view rest = given;
  // Splits the comma list and trims each piece, dropping blanks: "A1, ,B2," gives A1 and B2;
  // repeated numbers are kept.
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string number = trim(rest.substr(0, comma));
    if (!number.empty()) numbers.push_back(number);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  // Counted after the split, so blank pieces do not count: 1000 numbers pass, 1001 are refused.
  if (numbers.size() > kMaxInvoices) return http::json_error(400, "Too many invoices");
  json::SortedObject clerks;
  // With no numbers the empty object goes back without taking a connection.
  if (numbers.empty()) return http::json_reply(clerks);
  store::Lease conn = store::db()->acquire();
  auto rows = store::read_rows(conn, sql::invoice_clerks(numbers), sql::read_invoice_clerk);
  if (!rows.ok()) return http::json_error(500, "Failed to read clerks");
  // Keyed by invoice number: a number with no row is absent, and a later row for the same number
  // replaces an earlier one.
  for (const sql::InvoiceClerk& row : rows.rows) clerks[row.invoice_number] = row.clerk_id;
  return http::json_reply(clerks);
}

http::Response handleClerkSalesReport(const http::Request& req) {
  // The trimmed date and today's date both go to sql::report_date, which settles the period to
  // read.
  const std::string date = sql::report_date(trim(req.param("date")), today_mmddyyyy());
  store::Lease conn = store::db()->acquire();
  return http::listing(conn, sql::clerk_sales(date), sql::read_clerk_sales, "CLERK SALES ERROR",
                       http::FailedListing::Encoded);
}

}  // namespace kv::invoicing
