#pragma once
// Payments on account: their own number series and table. A payment lowers the account
// and puts money in the drawer (kv_money); it is no sale, so no sales report reads it.
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::ledger {

inline constexpr std::string_view kPaymentSeries = "payment";
inline constexpr std::string_view kPaymentPrefix = "P-";

// One payment as stored and printed on its receipt.
struct PaymentRecord {
  std::string number{};  // P-000001
  std::string customer_id{};
  std::string paid_on{};  // MM/DD/YYYY, the day it was taken
  std::string at{};       // UTC time stamp
  std::string method{};
  std::int64_t amount_cents = 0;
  std::string reference{};
  double balance_before = 0;
  double balance_after = 0;
  std::string clerk_id{};
};
BOOST_DESCRIBE_STRUCT(PaymentRecord, (),
                      (number, customer_id, paid_on, at, method, amount_cents, reference,
                       balance_before, balance_after, clerk_id))

// The series table and the payments table, created when missing.
void ensure_payment_tables(store::Lease& conn);

// The next number of a series, drawn and advanced inside the caller's write transaction,
// so two concurrent takers never share one.
store::One<std::int64_t> draw_number(store::Lease& conn, std::string_view series);
std::string payment_number(std::int64_t n);

store::ExecResult write_payment(store::Lease& conn, const PaymentRecord& p);
// A customer's payments, newest first, or the one under `number` when it is not empty.
store::Statement payments_of(const std::string& customer_id, const std::string& number);
inline constexpr auto read_payment = store::read_record<PaymentRecord>;

// The account's balance (0 when NULL) and name, matched on `key` (invoice_customer_key).
struct Account {
  double balance = 0;
  std::string name{};
};
BOOST_DESCRIBE_STRUCT(Account, (), (balance, name))
store::Statement account_of(std::string_view key, const std::string& customer_id);
inline constexpr auto read_account = store::read_record<Account>;
// Lowers the balance by a payment, as the posting raises it by a charge.
store::Statement lower_balance(std::string_view key, const std::string& customer_id, double amount);

}  // namespace kv::ledger
