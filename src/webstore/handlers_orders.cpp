// Web orders: the checkout, and the counter's dashboard of pending orders and its cancel.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "http/idempotency.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "ledger/figures.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/settings.hpp"
#include "store/db.hpp"
#include "store/values.hpp"
#include "webstore/handlers.hpp"
#include "webstore/records.hpp"
#include "webstore/sql.hpp"

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv::webstore {

namespace {

// The route under which answered_before looks a key's reply up and remember_reply stores it; both
// must use the same name.
constexpr std::string_view kIdempotencyRoute = "web/checkout";

// `item` points into the request's items, which outlive every PricedLine built in
// handleWebCheckout.
struct PricedLine {
  const WebCartItem* item;
  double price = 0;
  double total = 0;
};

// The details go only to the log; the client always sees the same message.
http::Response save_failed(const std::string& error) {
  logf(">> WEB CHECKOUT ERROR: {}", error);
  return with_cors(http::json_error(500, "Failed to save order"));
}

// A cart a shopper fills by hand; more lines only hold the counter's postings up.
constexpr std::size_t kMaxCartLines = 500;

http::Response invalid_item() {
  return with_cors(http::json_error(400, "Invalid cart item"));
}

// The note lines after the cart.
std::vector<std::string> order_notes(const WebCheckoutRequest& in) {
  // The first note is always there: kOrderedBy with the name, or kGuestOrder when no name was
  // sent. Only the shop note is trimmed.
  std::vector<std::string> notes;
  notes.push_back(std::string(ledger::kOrderedBy) +
                  (in.customer_name.empty() ? std::string(ledger::kGuestOrder) : in.customer_name));
  if (!in.customer_phone.empty())
    notes.push_back(std::string(ledger::kPhoneNote) + in.customer_phone);
  if (!in.customer_address.empty())
    notes.push_back(std::string(ledger::kShipToNote) + in.customer_address);
  if (!trim(in.note).empty()) notes.push_back(std::string(ledger::kShopNote) + trim(in.note));
  return notes;
}

}  // namespace

http::Response handleWebCheckout(const http::Request& req, WebStore& store) {
  if (req.method == "OPTIONS")
    return preflight("POST", "Content-Type, Authorization, Idempotency-Key");
  // The checkout limiter is asked before the key and body are read, so a retried request spends a
  // token as well.
  if (!store.checkout_limiter.allow(client_key(req.remote_ip()), Clock::now()))
    return with_cors(http::json_error(429, "Rate limit exceeded"));
  // The key's owner starts as the client address and becomes the customer once one is known.
  http::KeyRead idem = http::read_idempotency_key(req, http::address_owner(req));
  if (idem.refusal) return with_cors(*idem.refusal);
  WebCheckoutRequest in;
  if (!json::decode(req.body, in))
    return with_cors(http::json_error(400, "Invalid payload parameters"));
  if (in.items.empty()) return with_cors(http::json_error(400, "Cart is empty"));
  if (in.items.size() > kMaxCartLines)
    return with_cors(http::json_error(400, "Too many cart lines"));
  // With a token the order is its customer's; without one a named customer is trusted
  // only while sessions are off, and a guest may always order.
  if (has_bearer(req) || !in.customer_id.empty()) {
    auto customer = customer_for(req, store, in.customer_id);
    if (!customer) return login_required();
    in.customer_id = *customer;
    if (idem.key) idem.key->owner = "customer " + *customer;
  }
  for (const WebCartItem& item : in.items) {
    // `!(item.qty > 0)` also rejects a NaN quantity, which `qty <= 0` would let through.
    if (!(item.qty > 0) || !ledger::figures_allowed(item)) return invalid_item();
  }

  // The lock spans the whole transaction, so in this process one checkout at a time draws the next
  // web number and writes it.
  std::lock_guard lock(store.webCheckoutMutex);
  const std::string today = today_mmddyyyy();
  store::Lease conn = store::db()->acquire();
  // Number, header and every line land together or not at all.
  store::Transaction tx(conn);
  if (!tx.ok()) return save_failed(tx.error());
  // The key is looked up inside the transaction and under the lock, so a repeated key returns the
  // stored reply and places no second order.
  const store::One<http::Response> earlier =
      http::answered_before(conn, kIdempotencyRoute, idem.key);
  if (!earlier.error.empty()) return save_failed(earlier.error);
  if (earlier.value) return with_cors(*earlier.value);

  // The store's own prices, never the page's; every amount in cents, as the counter posts.
  std::vector<PricedLine> lines;
  double subtotal = 0;
  for (const WebCartItem& item : in.items) {
    auto price = store::read_rows(conn, sql::web_price(item.part_number), sql::read_web_price);
    if (!price.ok()) return save_failed(price.error);
    // A part without a web price answers 400, not 500.
    if (price.rows.empty()) return invalid_item();
    const double total = item.qty * price.rows.front();
    // Catches an infinite or NaN amount from a huge quantity or price.
    if (!std::isfinite(total)) return invalid_item();
    // Each line is rounded to cents before it is summed, and the sum is rounded once more.
    lines.push_back({&item, price.rows.front(), to_cents(total)});
    subtotal += lines.back().total;
  }
  subtotal = to_cents(subtotal);
  // Tax is the setting's fraction of the rounded subtotal: 100.00 at 0.07 gives 7.00, and the
  // final total 107.00.
  const double tax = to_cents(ledger::settings::web_tax_fraction(conn) * subtotal);
  if (!std::isfinite(subtotal + tax)) return invalid_item();

  ledger::Entry order{
      .kind = ledger::EntryKind::WebOrder,
      .sale_id = ledger::make_sale_id(ledger::kWeb),
      .invoice_number = ledger::web_number(ledger::next_web_number(conn)),
      .sale_date = today,
      .customer_id = in.customer_id.empty() ? std::string(ledger::kWebGuest) : in.customer_id,
      .final_total = to_cents(subtotal + tax),
      .tax_amount = tax,
      .status = std::string(ledger::kPending),
      .sale_type = std::string(ledger::kWebSaleType),
      .subtotal = subtotal};
  for (const PricedLine& line : lines)
    order.lines.push_back(
        {line.item->part_number, line.item->description, line.item->qty, line.price, line.total});
  for (const std::string& note : order_notes(in))
    order.lines.push_back({std::string(ledger::kNote), note, 0, 0, 0});
  if (auto r = ledger::write_entry(conn, order); !r) return save_failed(r.error);

  http::Response reply = http::success_reply(
      {{"message", "Order successfully placed."}, {"order_id", json::value(order.invoice_number)}});
  // The reply is stored in the same transaction as the order, so the commit keeps both or neither.
  if (auto r = http::remember_reply(conn, kIdempotencyRoute, idem.key, reply); !r)
    return save_failed(r.error);
  if (auto r = tx.commit(); !r) return save_failed(r.error);
  return with_cors(std::move(reply));
}

http::Response handleWebOrdersDashboard(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  // customer_keys supplies the join that pending_orders uses; paged_listing runs the query, reads
  // the rows and logs failures under the tag given.
  return http::paged_listing(req, conn, sql::pending_orders(ledger::customer_keys(conn).join),
                             sql::read_order_summary, "WEB ORDERS DASHBOARD ERROR");
}

http::Response handleWebOrderCancel(const http::Request& req) {
  WebOrderCancelRequest in;
  if (!json::decode(req.body, in)) return http::json_error(400, "Invalid payload");
  // The prefix is checked on the upper-cased number, while cancel_order gets the number as sent.
  if (!to_upper(in.invoice_number).starts_with(ledger::kWebNumber))
    return http::json_error(400, "Invalid order number");
  store::Lease conn = store::db()->acquire();
  // The cancel and its audit row go together.
  store::Transaction tx(conn);
  // The steps short-circuit: the first that fails skips the rest, including the commit, and
  // answers 500.
  if (!tx.ok() || !conn.exec(sql::cancel_order(in.invoice_number)) ||
      !ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                            .action = std::string(ledger::kAuditCancel),
                            .kind = std::string(ledger::kAuditInvoice),
                            .record = in.invoice_number}) ||
      !tx.commit())
    return http::json_error(500, "Database error");
  return http::success_reply();
}

}  // namespace kv::webstore
