/*
 * Takes a posted invoice back on the caller's lease. reverse_postings undoes what posting did to
 * money, stock, customers' sales and account balances, and stops at the first failed read or
 * write. cannot_take_back reads the headers under the number first and returns the HTTP error to
 * send when they may not be taken back. Neither commits: the caller's transaction decides.
 */
#include "invoicing/reversal.hpp"

#include "invoicing/sql.hpp"
#include "invoicing/sql_returns.hpp"
#include "invoicing/sql_void.hpp"
#include "ledger/ledger.hpp"
#include "ledger/money.hpp"
#include "ledger/voids.hpp"
#include "store/row_reader.hpp"

#include <fmt/format.h>

namespace kv::invoicing {

store::ExecResult reverse_postings(store::Lease& conn, const std::string& number,
                                   const std::string& key, const std::string& today,
                                   const std::string& clerk_id) {
  // Money is reversed first, so had_money is known before the sales loop decides whether a sale
  // type "2" total must still come off the balance.
  const ledger::MoneyReversal money =
      ledger::reverse_money(conn, number, ledger::kMoneyVoid, today, clerk_id);
  if (!money.error.empty()) return store::failure(money.error);
  for (const ledger::MoneyNet& net : money.reversed) {
    if (net.method != ledger::kTenderAccount || net.customer_id.empty()) continue;
    // Only an account tender with a customer moved a balance: 2500 cents takes 25.00 off it.
    auto r = conn.exec(sql::move_balance(key, net.customer_id, -net.amount_cents / 100.0));
    if (!r) return r;
  }
  auto sales = store::read_rows(conn, sql::posted_under(number), sql::read_posted_sale);
  if (!sales.ok()) return store::failure(sales.error);
  for (const sql::PostedSale& sale : sales.rows) {
    auto lines = store::read_rows(conn, sql::part_lines_of_sale(sale.sale_id), sql::read_sold_line);
    if (!lines.ok()) return store::failure(lines.error);
    for (const sql::SoldLine& line : lines.rows) {
      if (auto r = conn.exec(sql::unsell_part(line)); !r) return r;
    }
    // Stock comes back even for a cash sale or a NULL total; only the customer's figures need both
    // a customer and a total.
    if (sale.customer_id.empty() || !sale.total) continue;
    if (auto r = conn.exec(sql::uncharge_sales(key, sale.customer_id, *sale.total)); !r) return r;
    // With money rows, the tender loop above already took the account charge back, and doing it
    // again here would take it twice.
    if (sale.sale_type == "2" && !money.had_money) {
      if (auto r = conn.exec(sql::move_balance(key, sale.customer_id, -*sale.total)); !r) return r;
    }
  }
  return store::done();
}

std::optional<http::Response> cannot_take_back(store::Lease& conn, const std::string& number,
                                               std::string_view verb) {
  auto headers = store::read_rows(conn, sql::headers_under(number), sql::read_header_kind);
  if (!headers.ok())
    return http::json_error(500,
                            fmt::format("Failed to read invoice {}: {}", number, headers.error));
  if (headers.rows.empty())
    return http::json_error(404, fmt::format("Invoice {} not found", number));
  bool posted = false;
  for (const sql::HeaderKind& h : headers.rows) {
    // The checks run per header in this order, so a void header answers before a held or web one,
    // and the first header that fails any check decides the reply.
    if (h.status == ledger::kVoidStatus)
      return verb == "voided"
                 ? http::json_error(409, fmt::format("Invoice {} is already void", number))
                 : http::json_error(
                       400, fmt::format("Invoice {} is void: it cannot be {}", number, verb));
    if (h.status == ledger::kStoredStatus || h.sale_id.starts_with(ledger::kStored))
      return http::json_error(
          400, fmt::format("Invoice {} is held, not posted: only a posted invoice can be {}",
                           number, verb));
    if (h.sale_id.starts_with(ledger::kWeb))
      return http::json_error(
          400,
          fmt::format("Invoice {} is a web order: it cannot be {} at the counter", number, verb));
    // One SAL- header anywhere under the number makes it posted; headers with other prefixes are
    // let through.
    posted = posted || h.sale_id.starts_with(ledger::kSale);
  }
  if (!posted)
    return http::json_error(400, fmt::format("Invoice {} is not a posted invoice", number));
  // Checked only once every header has passed.
  if (store::exists(conn, sql::is_return(number)))
    return http::json_error(400,
                            fmt::format("Invoice {} is a return: it cannot be {}", number, verb));
  return std::nullopt;
}

}  // namespace kv::invoicing
