// Returns against a posted invoice: an entry of its own with negative lines, each linked
// to the line it takes back; the stock comes back and the refund leaves the drawer.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/idempotency.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/records_returns.hpp"
#include "invoicing/reversal.hpp"
#include "invoicing/sql.hpp"
#include "invoicing/sql_returns.hpp"
#include "ledger/entry.hpp"
#include "ledger/figures.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/money.hpp"
#include "ledger/returns.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <fmt/format.h>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kv::invoicing {

namespace {

// Keeps return replies under their own route for answered_before and remember_reply.
constexpr std::string_view kIdempotencyRoute = "returns";

// Every failure is logged and answered as a 500 with its text.
http::Response return_failed(const std::string& error) {
  logf(">> RETURN FAILED: {}", error);
  return http::json_error(500, "Failed to save return: " + error);
}

// llround rounds halfway values away from zero, so 2.5 cents becomes 3 and -2.5 becomes -3.
std::int64_t to_cents(double amount) {
  return std::llround(amount * 100);
}
double to_money(std::int64_t cents) {
  return static_cast<double>(cents) / 100;
}

// ORIGINAL is accepted here and resolved to a real tender later in handleReturn.
bool refund_method_allowed(std::string_view method) {
  return ledger::is_tender_method(method) || method == ledger::kRefundOriginal;
}

// The quantities asked for, by original line; nothing when one is not a positive quantity
// of a whole line id.
std::optional<std::map<std::int64_t, double>> asked_quantities(const ReturnRequest& in) {
  std::map<std::int64_t, double> asked;
  for (const ReturnLineRequest& line : in.lines) {
    // The negated test also refuses NaN; item ids arrive as numbers, so 7.5, 0 and -1 are refused.
    if (!(line.qty > 0) || line.item_id != std::floor(line.item_id) || line.item_id < 1)
      return std::nullopt;
    // Repeats of one line add up: item 7 asked for 1 and then 2 comes to 3.
    asked[static_cast<std::int64_t>(line.item_id)] += line.qty;
  }
  // An empty line list is refused like a bad line.
  if (asked.empty()) return std::nullopt;
  return asked;
}

// The original's own tender when the clerk refunds "the way it was paid": its biggest
// tender in the drawer, or its sale type's (an account sale goes back to the account).
std::string original_tender(store::Lease& conn, const std::string& number,
                            const sql::SaleHeader& sale) {
  // Any failed read, whether no row or an error, falls back to the sale type.
  auto method = store::read_one(conn, sql::main_tender(number), store::read_record<std::string>);
  if (method.value) return *method.value;
  // Sale type "2" goes back to the account; any other type goes to cash.
  return std::string(sale.sale_type == "2" ? ledger::kTenderAccount : ledger::kTenderCash);
}

// What a return takes back, filled by match_lines and handleReturn: the original's header, each
// line with its quantity, and goods and tax in cents.
struct Returned {
  sql::SaleHeader sale;
  std::vector<std::pair<ReturnableLine, double>> lines;  // the line and the quantity back
  std::int64_t goods_cents = 0;
  std::int64_t tax_cents = 0;
};

// The lines asked for against what is left of each, or the refusal.
std::optional<http::Response> match_lines(const std::string& number,
                                          const std::vector<ReturnableLine>& sold,
                                          const std::map<std::int64_t, double>& asked,
                                          Returned& out) {
  // The map runs in ascending item id, so the first refusal is for the lowest bad id.
  for (const auto& [item_id, qty] : asked) {
    auto line = std::ranges::find_if(
        sold, [&](const ReturnableLine& l) { return l.item_id == static_cast<double>(item_id); });
    // An id not among `sold` is refused, naming the invoice.
    if (line == sold.end())
      return http::json_error(
          400, fmt::format("Line {} is not a part line of invoice {}", item_id, number));
    // What is left is sold less already returned: sold 3 and returned 1 leaves 2.
    const double left = line->qty_sold - line->qty_returned;
    // The 1e-9 margin absorbs float error in the quantities, so asking for exactly what is left
    // passes.
    if (qty > left + 1e-9)
      return http::json_error(400, fmt::format("Only {} of {} on invoice {} can still be returned",
                                               std::max(left, 0.0), line->part_number, number));
    out.lines.emplace_back(*line, qty);
    // Each line is rounded to cents on its own before adding: 2 at 4.995 gives 999 cents.
    out.goods_cents += to_cents(qty * line->unit_price);
  }
  return std::nullopt;
}

// The entry's header: the original's customer and unit, negative amounts; tax back in the
// share of the original's goods that came back.
ledger::Entry return_entry(const std::string& number, const std::string& original,
                           const Returned& r, const std::string& method, const std::string& today,
                           const std::string& clerk) {
  // All amounts are negative; an ACCOUNT refund is typed "2" and every other method "1".
  return {.kind = ledger::EntryKind::Sale,
          .sale_id = ledger::make_sale_id(ledger::kSale),
          .invoice_number = number,
          .sale_date = today,
          .customer_id = r.sale.customer_id,
          .final_total = -to_money(r.goods_cents + r.tax_cents),
          .tax_amount = -to_money(r.tax_cents),
          .status = std::string(ledger::kCompletedStatus),
          .make = r.sale.make,
          .model = r.sale.model,
          .work_desc = "RETURN OF INVOICE " + original,
          .sale_type = method == ledger::kTenderAccount ? "2" : "1",
          .subtotal = -to_money(r.goods_cents),
          .clerk_id = clerk};
}

}  // namespace

http::Response handleReturn(const http::Request& req) {
  const http::KeyRead idem = http::read_idempotency_key(req, http::address_owner(req));
  if (idem.refusal) return *idem.refusal;
  ReturnRequest in;
  if (!json::decode(req.body, in) || !ledger::figures_allowed(in))
    return http::json_error(400, "Invalid payload parameters");
  const std::string original = trim(in.invoice_number);
  // Upper-cased and trimmed, so " original " compares equal to ORIGINAL.
  std::string method = to_upper(trim(in.refund_method));
  if (original.empty()) return http::json_error(400, "Invalid payload parameters");
  const auto asked = asked_quantities(in);
  if (!asked)
    return http::json_error(400, "Pick the lines to return, each with a quantity above 0");
  if (!refund_method_allowed(method))
    return http::json_error(400,
                            "Refund method must be CASH, CHECK, CARD, ACCOUNT, OTHER or ORIGINAL");

  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return return_failed(tx.error());
  // Inside the transaction, a key already answered returns its stored reply and writes nothing.
  const store::One<http::Response> earlier =
      http::answered_before(conn, kIdempotencyRoute, idem.key);
  if (!earlier.error.empty()) return return_failed(earlier.error);
  if (earlier.value) return *earlier.value;

  // Checked before any read of the original; a refusal from cannot_take_back is answered as is.
  if (auto refused = cannot_take_back(conn, original, "returned")) return *refused;
  const ledger::CustomerKeys keys = ledger::customer_keys(conn);
  Returned r;
  auto sale = store::read_one(conn, sql::sale_header(original, keys.join), sql::read_sale_header);
  // A missing original is answered as a 500 with the reader's error, not a 404.
  if (!sale.value) return return_failed(sale.error);
  r.sale = *sale.value;
  auto sold = store::read_rows(conn, sql::returnable_lines(original), sql::read_returnable_line);
  if (!sold.ok()) return return_failed(sold.error);
  if (auto refused = match_lines(original, sold.rows, *asked, r)) return *refused;
  // Tax comes back in proportion to the goods returned, capped at the original's tax: subtotal
  // 100, tax 8 and goods back 25.00 give 200 cents. A zero or negative subtotal returns no tax.
  if (r.sale.subtotal > 0)
    r.tax_cents = std::min(to_cents(r.sale.tax_amount),
                           to_cents(to_money(r.goods_cents) * r.sale.tax_amount / r.sale.subtotal));

  // Resolved before the account check, so an ORIGINAL that turns out to be ACCOUNT is checked too.
  if (method == ledger::kRefundOriginal) method = original_tender(conn, original, r.sale);
  if (method == ledger::kTenderAccount &&
      (r.sale.customer_id.empty() ||
       !store::exists(conn, sql::customer_on_file(keys.invoice, r.sale.customer_id))))
    return http::json_error(
        400, fmt::format("Invoice {} has no customer on file: it cannot be refunded to an account",
                         original));

  // The number is drawn inside the transaction, and the counter is advanced only after every line
  // is written.
  const auto next = ledger::next_posted_number(conn);
  if (!next.value) return return_failed(next.error);
  const std::string number = std::to_string(*next.value);
  const std::string today = today_mmddyyyy();
  const ledger::Entry entry = return_entry(number, original, r, method, today, req.clerk_id);
  if (auto w = ledger::write_header(conn, entry); !w) return return_failed(w.error);
  for (const auto& [line, qty] : r.lines) {
    // The line back is the original at negative quantity, its total rounded to cents and negated:
    // 2 at 4.995 gives -9.99.
    const PSIItem back{line.part_number, line.description, -qty, line.unit_price,
                       -to_money(to_cents(qty * line.unit_price))};
    if (auto w = ledger::write_line(
            conn, entry,
            {back.part_number, back.description, back.qty, back.unit_price, back.line_total});
        !w)
      return return_failed(w.error);
    // The negative line goes through sell_part, the same statement a sale uses.
    if (auto w = conn.exec(sql::sell_part(back, today, number, r.sale.customer_name)); !w)
      return return_failed(w.error);
    // The link keeps the positive quantity and the original line's id.
    const ledger::ReturnLink link{
        number, original,    static_cast<std::int64_t>(line.item_id), line.part_number, qty,
        method, req.clerk_id};
    if (auto w = ledger::write_return_link(conn, link); !w) return return_failed(w.error);
  }
  // The refund total is goods plus tax in cents: 2500 + 200 gives 2700, or 27.00.
  const std::int64_t total_cents = r.goods_cents + r.tax_cents;
  // A blank customer id touches no customer row.
  if (!r.sale.customer_id.empty()) {
    store::ensure_columns(conn, sql::kCustomerColumns);
    // The customer's sales go down by the refund for every refund method.
    if (auto w = conn.exec(sql::charge_sales(keys.invoice, r.sale.customer_id,
                                             -to_money(total_cents), today, number));
        !w)
      return return_failed(w.error);
    // Only an ACCOUNT refund also lowers the balance.
    if (method == ledger::kTenderAccount)
      if (auto w = conn.exec(
              sql::move_balance(keys.invoice, r.sale.customer_id, -to_money(total_cents)));
          !w)
        return return_failed(w.error);
  }
  if (auto w = ledger::set_next_posted_number(conn, *next.value + 1); !w)
    return return_failed(w.error);
  // Written under the new return number, with a negative amount in the resolved method.
  const ledger::MoneyMove refund{.kind = std::string(ledger::kMoneyRefund),
                                 .document = number,
                                 .method = method,
                                 .amount_cents = -total_cents,
                                 .reference = trim(in.reference),
                                 .sale_date = today,
                                 .clerk_id = req.clerk_id,
                                 .customer_id = r.sale.customer_id};
  if (auto w = ledger::write_money(conn, refund); !w) return return_failed(w.error);

  // refund_method reports the resolved tender, never ORIGINAL.
  http::Response reply =
      http::success_reply({{"invoice_number", json::value(number)},
                           {"original", json::value(original)},
                           {"refund_method", json::value(method)},
                           {"refund_total", json::value(to_money(total_cents))}});
  // Stored before the commit, so the reply and the return commit together.
  if (auto w = http::remember_reply(conn, kIdempotencyRoute, idem.key, reply); !w)
    return return_failed(w.error);
  if (auto w = tx.commit(); !w) return return_failed(w.error);
  // Logged only after a successful commit.
  logf("RETURN {} OF INVOICE {}: {:.2f} REFUNDED BY {}", number, original, to_money(total_cents),
       method);
  return reply;
}

http::Response handleReturnableLines(const http::Request& req) {
  const std::string invoice = trim(req.param("invoice"));
  // A blank invoice answers an empty list without taking a connection.
  if (invoice.empty()) return http::empty_list();
  store::Lease conn = store::db()->acquire();
  return http::listing(conn, sql::returnable_lines(invoice), sql::read_returnable_line,
                       "RETURN LINES EXCEPTION");
}

}  // namespace kv::invoicing
