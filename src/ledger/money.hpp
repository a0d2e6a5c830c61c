#pragma once
// The drawer's money: every amount that comes into or goes out of the store's tenders
// (a sale's tenders, a refund, a payment on account, a void's reversal), one row each, in
// whole cents. The drawer's reports add these rows since the last close; nothing else
// writes them.
#include "store/db.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

// The tenders a store takes.
inline constexpr std::string_view kTenderCash = "CASH";
inline constexpr std::string_view kTenderAccount = "ACCOUNT";  // the customer's charge account
inline constexpr std::string_view kTenderMethods[] = {kTenderCash, "CHECK", "CARD", kTenderAccount,
                                                      "OTHER"};
bool is_tender_method(std::string_view method);

// Why money moved; the texts are stored.
inline constexpr std::string_view kMoneySale = "SALE";        // a posted invoice's tender
inline constexpr std::string_view kMoneyRefund = "REFUND";    // a return's refund
inline constexpr std::string_view kMoneyPayment = "PAYMENT";  // a payment on account
inline constexpr std::string_view kMoneyVoid = "VOID";        // a voided invoice's tenders back

struct MoneyMove {
  std::string kind{};      // one of the kMoney texts
  std::string document{};  // the invoice, return or payment number it belongs to
  std::string method{};    // one of kTenderMethods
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

// A money amount in whole cents, rounded half away from zero.
std::int64_t to_cents(double amount);

// Creates the table when missing; at start-up and for a restored database.
void ensure_money_table(store::Lease& conn);
// Inside the caller's transaction, which goes back on a failure.
store::ExecResult write_money(store::Lease& conn, const MoneyMove& move);

// A document's money rows in the order written, as its printout lists them.
struct DocumentMoney {
  std::string kind{};
  std::string method{};
  std::int64_t amount_cents = 0;
  std::int64_t tendered_cents = 0;
  std::int64_t change_cents = 0;
  std::string reference{};
};
BOOST_DESCRIBE_STRUCT(DocumentMoney, (),
                      (kind, method, amount_cents, tendered_cents, change_cents, reference))
store::Statement money_of(const std::string& document);

// What is left of a document's money per tender method and account.
struct MoneyNet {
  std::string method{};
  std::string customer_id{};
  std::int64_t amount_cents = 0;
};
BOOST_DESCRIBE_STRUCT(MoneyNet, (), (method, customer_id, amount_cents))
struct MoneyReversal {
  bool had_money = false;  // the document wrote money rows at all (older ones did not)
  std::vector<MoneyNet> reversed{};
  std::string error{};
};
// Brings each of the document's nets back to zero with rows of `kind` (kMoneyVoid), so
// the drawer sees the money go back while every earlier row stays as it was. Inside the
// caller's transaction.
MoneyReversal reverse_money(store::Lease& conn, const std::string& document, std::string_view kind,
                            const std::string& sale_date, const std::string& clerk_id);

}  // namespace kv::ledger
