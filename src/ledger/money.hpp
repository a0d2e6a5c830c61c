#pragma once
// The drawer's money: every amount that comes into or goes out of the store's tenders
// (a sale's tenders, a refund, a payment on account, a void's reversal), one row each, in
// whole cents. The drawer's reports add these rows since the last close; nothing else
// writes them.
#include "store/db.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::ledger {

// The tenders a store takes.
inline constexpr std::string_view kTenderMethods[] = {"CASH", "CHECK", "CARD", "ACCOUNT", "OTHER"};
bool is_tender_method(std::string_view method);

// Why money moved; the texts are stored.
inline constexpr std::string_view kMoneySale = "SALE";        // a posted invoice's tender
inline constexpr std::string_view kMoneyRefund = "REFUND";    // a return's refund
inline constexpr std::string_view kMoneyPayment = "PAYMENT";  // a payment on account
inline constexpr std::string_view kMoneyVoid = "VOID";        // a voided invoice's tenders back

struct MoneyMove {
  std::string kind;      // one of the kMoney texts
  std::string document;  // the invoice, return or payment number it belongs to
  std::string method;    // one of kTenderMethods
  // Into the store positive, out negative: what the document was paid (for cash, the
  // tendered amount less the change).
  std::int64_t amount_cents = 0;
  std::int64_t tendered_cents = 0;  // cash handed over (CASH rows of a sale), else 0
  std::int64_t change_cents = 0;    // change handed back (CASH rows of a sale), else 0
  std::string reference{};          // a check number, a card slip
  std::string sale_date{};          // the ledger's day (MM/DD/YYYY) of the document
  std::string clerk_id{};           // who took it; empty when nobody was signed in
  std::string customer_id{};        // the account it belongs to; empty for a cash sale
};

// Creates the table when missing; at start-up and for a restored database.
void ensure_money_table(store::Lease& conn);
// Inside the caller's transaction, which goes back on a failure.
store::ExecResult write_money(store::Lease& conn, const MoneyMove& move);

}  // namespace kv::ledger
