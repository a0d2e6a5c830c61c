// Payments on account.
#include "common/clock.hpp"
#include "common/text.hpp"
#include "customers/handlers.hpp"
#include "customers/records.hpp"
#include "http/idempotency.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "ledger/figures.hpp"
#include "ledger/keys.hpp"
#include "ledger/money.hpp"
#include "ledger/payments.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace kv::customers {

namespace {

// Takes and lists payments on account, with payments as the route key for stored replies.
// take_payment checks the idempotency key and the payload, then in one transaction replays an
// earlier reply for the key, reads the account and refuses an unconfirmed overpayment. It then
// draws a number, writes the payment, balance, audit and money rows, rereads the stored payment,
// and remembers the reply before the commit. list_payments answers an empty list when its read
// fails.
constexpr std::string_view kIdempotencyRoute = "payments";

// The posting adds the balance column on first use; a payment may come first.
constexpr store::ColumnFact kBalanceColumn[] = {
    {"customers", "account_balance", "REAL DEFAULT 0.0"}};

// The sign is written separately and the digits come from abs, so -150 cents prints -1.50 and 5
// prints 0.05.
std::string dollars(std::int64_t cents) {
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", std::abs(cents) / 100,
                     std::abs(cents) % 100);
}

http::Response failed(const std::string& error) {
  return http::json_error(500, "Failed to save payment: " + error);
}

http::Response list_payments(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  auto rows = store::read_rows(
      conn,
      ledger::payments_of(to_upper(trim(req.param("customer_id"))), trim(req.param("number"))),
      ledger::read_payment);
  if (!rows.ok()) return http::empty_list();
  return http::json_reply(json::to_json(rows.rows));
}

http::Response take_payment(const http::Request& req) {
  // The key is checked before the body is decoded, so a refused key is answered whatever the
  // payload holds.
  const http::KeyRead idem = http::read_idempotency_key(req, http::address_owner(req));
  if (idem.refusal) return *idem.refusal;
  PaymentRequest in;
  if (!json::decode(req.body, in) || !ledger::figures_allowed(in))
    return http::json_error(400, "Invalid payload parameters");
  in.customer_id = to_upper(trim(in.customer_id));
  in.method = to_upper(trim(in.method));
  in.reference = trim(in.reference);
  // From here on only cents is used, so the stored amount is cents / 100, not the sent number.
  const std::int64_t cents = ledger::to_cents(in.amount);
  if (in.customer_id.empty()) return http::json_error(400, "A payment needs a customer");
  // ACCOUNT would pay the account with itself.
  if (!ledger::is_tender_method(in.method) || in.method == ledger::kTenderAccount)
    return http::json_error(400, "Unknown payment method: " + in.method);
  if (!(cents > 0)) return http::json_error(400, "A payment amount must be above zero");

  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return failed(tx.error());
  const store::One<http::Response> earlier =
      http::answered_before(conn, kIdempotencyRoute, idem.key);
  if (!earlier.error.empty()) return failed(earlier.error);
  // A key already answered gets its stored reply, and nothing is written again.
  if (earlier.value) return *earlier.value;

  store::ensure_columns(conn, kBalanceColumn);
  const std::string key = ledger::invoice_customer_key(store::cached_columns(conn, "customers"));
  const auto account =
      store::read_one(conn, ledger::account_of(key, in.customer_id), ledger::read_account);
  if (!account.value) {
    // Only the no-rows error means the account is absent; any other read error is a 500.
    if (account.error != "sql: no rows in result set") return failed(account.error);
    return http::json_error(404, "Customer " + in.customer_id + " is not on file");
  }
  // With a balance of 40.00 (4000 cents), a 50.00 payment (5000) is refused with 409 unless
  // confirm_overpayment is set. A confirmed one sets balance_after to -10.00.
  const std::int64_t owed = ledger::to_cents(account.value->balance);
  if (cents > owed && !in.confirm_overpayment)
    return http::json_error(
        409, fmt::format("Payment of {} is more than the balance of {}; confirm it to leave the "
                         "account in credit",
                         dollars(cents), dollars(owed)));

  // The number is drawn only after every refusal above has passed.
  const auto n = ledger::draw_number(conn, ledger::kPaymentSeries);
  if (!n.value) return failed(n.error);
  const double amount = static_cast<double>(cents) / 100.0;
  const ledger::PaymentRecord payment{.number = ledger::payment_number(*n.value),
                                      .customer_id = in.customer_id,
                                      .paid_on = today_mmddyyyy(),
                                      .method = in.method,
                                      .amount_cents = cents,
                                      .reference = in.reference,
                                      .balance_before = account.value->balance,
                                      .balance_after = account.value->balance - amount,
                                      .clerk_id = req.clerk_id};
  if (auto r = ledger::write_payment(conn, payment); !r) return failed(r.error);
  if (auto r = conn.exec(ledger::lower_balance(key, in.customer_id, amount)); !r)
    return failed(r.error);
  // The audit row uses the before and after values computed from the balance read in this
  // transaction, with the payment number as its reason.
  if (auto r =
          ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                               .action = std::string(ledger::kAuditUpdate),
                               .kind = std::string(ledger::kAuditCustomer),
                               .record = in.customer_id,
                               .field = "account_balance",
                               .before = ledger::audit_value(store::Value{payment.balance_before}),
                               .after = ledger::audit_value(store::Value{payment.balance_after}),
                               .reason = payment.number});
      !r)
    return failed(r.error);
  // tendered_cents equals the amount for cash and is 0 for every other method.
  if (auto r = ledger::write_money(
          conn, {.kind = std::string(ledger::kMoneyPayment),
                 .document = payment.number,
                 .method = payment.method,
                 .amount_cents = cents,
                 .tendered_cents = payment.method == ledger::kTenderCash ? cents : 0,
                 .reference = payment.reference,
                 .sale_date = payment.paid_on,
                 .clerk_id = payment.clerk_id,
                 .customer_id = payment.customer_id});
      !r)
    return failed(r.error);
  // The stored row carries the time stamp the receipt prints.
  const auto stored =
      store::read_one(conn, ledger::payments_of({}, payment.number), ledger::read_payment);
  if (!stored.value) return failed(stored.error);

  http::Response reply = http::success_reply({{"payment", json::to_json(*stored.value)},
                                              {"customer_name", json::value(account.value->name)}});
  // The reply is remembered before the commit, so it stands or falls with the payment rows.
  if (auto r = http::remember_reply(conn, kIdempotencyRoute, idem.key, reply); !r)
    return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return reply;
}

}  // namespace

// Every method other than GET takes a payment.
http::Response handlePayments(const http::Request& req) {
  return req.method == "GET" ? list_payments(req) : take_payment(req);
}

}  // namespace kv::customers
