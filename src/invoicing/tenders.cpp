/*
 * Turns a posted sale's request into a payment plan in cents. Tender lines are checked, summed
 * against the invoice total and folded into money moves, and every cash line is merged into one
 * row that carries what was tendered and the change. A bad request gets a 400 refusal in place of
 * a payment. write_sale_money then stamps each move with the invoice, date, clerk and customer and
 * writes the moves in order, stopping at the first failure.
 */
#include "invoicing/tenders.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace kv::invoicing {

namespace {

std::string dollars(std::int64_t cents) {
  // Sign and size are split so the minus shows once: -1234 gives -12.34, and 5 gives 0.05.
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", std::abs(cents) / 100,
                     std::abs(cents) % 100);
}

}  // namespace

PaymentPlan plan_payment(const PSIInvoiceRequest& in) {
  const std::int64_t total = ledger::to_cents(in.total_amount);
  SalePayment out;
  std::int64_t cash = 0;
  bool has_cash = false;
  if (!in.tenders) {
    const bool charge = in.sale_type == "2";
    has_cash = !charge;
    cash = charge ? 0 : total;
    if (charge) {
      out.account_cents = total;
      // A charge sale with a zero total writes no account row.
      if (total != 0)
        out.moves.push_back({.kind = std::string(ledger::kMoneySale),
                             .method = std::string(ledger::kTenderAccount),
                             .amount_cents = total});
    }
  } else {
    out.tendered = true;
    std::int64_t sum = 0;
    for (const TenderLine& t : *in.tenders) {
      const std::string method = to_upper(trim(t.method));
      if (!ledger::is_tender_method(method))
        return {std::nullopt, http::json_error(400, "Unknown tender method: " + t.method)};
      // Written as !(x >= 0) so that NaN is refused along with negatives.
      if (!(t.amount >= 0))
        return {std::nullopt, http::json_error(400, "A tender amount may not be negative")};
      const std::int64_t cents = ledger::to_cents(t.amount);
      sum += cents;
      // Cash lines push no move of their own, and their reference is dropped; the single cash row
      // is added after the loop.
      if (method == ledger::kTenderCash) {
        has_cash = true;
        cash += cents;
        continue;
      }
      if (method == ledger::kTenderAccount) out.account_cents += cents;
      if (cents != 0)
        out.moves.push_back({.kind = std::string(ledger::kMoneySale),
                             .method = method,
                             .amount_cents = cents,
                             .reference = trim(t.reference)});
    }
    // Tenders of 10.00 and 5.00 against a 15.00 total give 1500 = 1500 and pass.
    if (sum != total)
      return {std::nullopt,
              http::json_error(400, fmt::format("Tenders add up to {} but the invoice total is {}",
                                                dollars(sum), dollars(total)))};
  }
  std::int64_t tendered = cash;
  if (in.cash_tendered) {
    // A cash tender of zero still sets has_cash but leaves cash at 0, so it is refused too.
    if (!has_cash || cash <= 0)
      return {std::nullopt, http::json_error(400, "Cash tendered on a sale with no cash due")};
    tendered = ledger::to_cents(*in.cash_tendered);
    if (tendered < cash)
      return {std::nullopt,
              http::json_error(400, fmt::format("Cash tendered {} is less than the cash due {}",
                                                dollars(tendered), dollars(cash)))};
    // Cash due of 1250 with 2000 tendered gives change of 750. Without cash_tendered, tendered
    // stays equal to cash and the cash row shows no change.
    out.change_cents = tendered - cash;
  }
  // Cash is one row whatever the split: the drawer holds it as one sum.
  if (cash != 0)
    out.moves.insert(out.moves.begin(), {.kind = std::string(ledger::kMoneySale),
                                         .method = std::string(ledger::kTenderCash),
                                         .amount_cents = cash,
                                         .tendered_cents = tendered,
                                         .change_cents = tendered - cash});
  return {std::move(out), std::nullopt};
}

store::ExecResult write_sale_money(store::Lease& conn, const SalePayment& payment,
                                   const std::string& invoice_number, const std::string& sale_date,
                                   const std::string& clerk_id, const std::string& customer_id) {
  // Each move is a copy, so the plan itself keeps no document fields.
  for (ledger::MoneyMove move : payment.moves) {
    move.document = invoice_number;
    move.sale_date = sale_date;
    move.clerk_id = clerk_id;
    move.customer_id = customer_id;
    if (auto r = ledger::write_money(conn, move); !r) return r;
  }
  return store::done();
}

}  // namespace kv::invoicing
