// Posting and storing counter invoices.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/idempotency.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/records.hpp"
#include "invoicing/reversal.hpp"
#include "invoicing/sql.hpp"
#include "invoicing/tenders.hpp"
#include "ledger/entry.hpp"
#include "ledger/figures.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/money.hpp"
#include "ledger/posted.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/values.hpp"

#include <chrono>

#include <fmt/format.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

namespace {

// Idempotency keys of this route are its own.
constexpr std::string_view kIdempotencyRoute = "invoice/psi";

struct Numbering {
  std::string invoice_number;
  std::string sale_id;
  std::int64_t posted = 0;  // the posted number drawn; 0 for a stored invoice
};

http::Response save_failed(const std::string& error) {
  return http::http_error(500, "Failed to save invoice reference: " + error);
}

void normalise(PSIInvoiceRequest& in) {
  in.customer_id = to_upper(trim(in.customer_id));
  in.customer_name = to_upper(trim(in.customer_name));
  for (PSIItem& item : in.items) item.part_number = to_upper(trim(item.part_number));
}

// Numbers shared by whole classes of ledger rows are not invoices: replacing one would
// wipe the maintenance trail, a receipt or the opening balance.
bool names_non_invoice(const std::string& number) {
  const std::size_t n = ledger::kReceiptNumber.size();
  return number == ledger::kMaintNumber || number == ledger::kOpeningNumber ||
         (number.size() >= n &&
          iequals(std::string_view(number).substr(0, n), ledger::kReceiptNumber));
}

// The clock's S- number, or the next one (modulo 100000) that no ledger row holds: a later
// replacement deletes every row under a number, so two held invoices must never share one.
std::string free_stored_number(store::Lease& conn) {
  const std::int64_t now = unix_seconds(std::chrono::system_clock::now());
  return ledger::free_clock_number(conn, ledger::kStoredNumber, now, sql::number_in_use)
      .value.value_or(ledger::stored_number(now));
}

// No number when the posted series' lookup failed (`error` says why).
store::One<Numbering> number_invoice(store::Lease& conn, const PSIInvoiceRequest& in, bool stored) {
  if (stored)
    return {Numbering{in.invoice_id.empty() ? free_stored_number(conn) : in.invoice_id,
                      ledger::make_sale_id(ledger::kStored), 0},
            {}};
  const auto n = ledger::next_posted_number(conn);
  if (!n.value) return {std::nullopt, n.error};
  return {Numbering{std::to_string(*n.value), ledger::make_sale_id(ledger::kSale), *n.value}, {}};
}

// A recalled held invoice is posted or stored again only while it is still held: two
// counters that recalled it would otherwise sell it twice. The refusal names the invoice
// it became where the server saw it posted.
std::optional<http::Response> no_longer_held(store::Lease& conn, const std::string& number) {
  if (!number.starts_with(ledger::kStoredNumber)) return std::nullopt;
  auto held = conn.query(sql::stored_under(number));
  if (held.next()) return std::nullopt;
  if (!held.ok()) return save_failed(held.error());
  if (auto r = conn.exec(sql::create_posted_from_stored()); !r) return save_failed(r.error);
  const auto became =
      store::read_one(conn, sql::posted_from_stored(number), store::read_record<std::string>);
  if (became.value)
    return http::json_error(409, fmt::format("Stored invoice {} was already posted as invoice {}",
                                             number, *became.value));
  return http::json_error(409, fmt::format("Stored invoice {} is no longer held", number));
}

// Kept with the posting, so a late second post of the same held invoice can name it.
store::ExecResult remember_posting_of_held(store::Lease& conn, const std::string& held,
                                           const Numbering& num, const std::string& today) {
  if (!held.starts_with(ledger::kStoredNumber)) return store::done();
  if (auto r = conn.exec(sql::create_posted_from_stored()); !r) return r;
  return conn.exec(sql::remember_posted_from_stored(held, num.invoice_number, today));
}

// The invoice's header; its lines are written one by one beside the stock they move.
ledger::Entry invoice_entry(const PSIInvoiceRequest& in, const Numbering& num,
                            const std::string& today, bool stored) {
  return {.kind = stored ? ledger::EntryKind::Stored : ledger::EntryKind::Sale,
          .sale_id = num.sale_id,
          .invoice_number = num.invoice_number,
          .sale_date = today,
          .customer_id = in.customer_id,
          .final_total = in.total_amount,
          .tax_amount = in.tax_amount,
          .status = std::string(stored ? ledger::kStoredStatus : ledger::kCompletedStatus),
          .make = in.make,
          .model = in.model,
          .work_desc = in.work_desc,
          .sale_type = in.sale_type,
          .subtotal = in.subtotal,
          .labor_charges = in.labor_charges,
          .delivery_charges = in.delivery_charges};
}

// Every line, its stock and the charges' lines, or the first failure (logged as before,
// and then the whole posting goes back).
store::ExecResult write_lines(store::Lease& conn, const PSIInvoiceRequest& in,
                              const ledger::Entry& entry, const std::string& today, bool stored) {
  for (const PSIItem& item : in.items) {
    auto saved = ledger::write_line(
        conn, entry,
        {item.part_number, item.description, item.qty, item.unit_price, item.line_total});
    if (!saved) {
      logf(">> CRITICAL ERROR: FAILED TO SAVE PART [{}]: {}", item.part_number, saved.error);
      return saved;
    }
    if (stored) continue;
    auto sold = conn.exec(sql::sell_part(item, today, entry.invoice_number, in.customer_name));
    if (!sold) {
      logf(">> CORE UPDATE EXCEPTION FOR PART [{}]: {}", item.part_number, sold.error);
      return sold;
    }
  }
  if (in.labor_charges > 0) {
    auto r = ledger::write_line(conn, entry,
                                {std::string(ledger::kLabor), std::string(ledger::kLaborLine), 1.0,
                                 in.labor_charges, in.labor_charges});
    if (!r) return r;
  }
  if (in.delivery_charges > 0)
    return ledger::write_line(conn, entry,
                              {std::string(ledger::kDelivery), std::string(ledger::kDeliveryLine),
                               1.0, in.delivery_charges, in.delivery_charges});
  return store::done();
}

// A cash sale (no customer id) charges nobody: matching the blank id would credit any
// customer row whose key happens to be blank.
store::ExecResult charge_customer(store::Lease& conn, const PSIInvoiceRequest& in,
                                  const SalePayment& payment, const Numbering& num,
                                  const std::string& key, const std::string& today) {
  if (in.customer_id.empty()) return store::done();
  auto r =
      conn.exec(sql::charge_sales(key, in.customer_id, in.total_amount, today, num.invoice_number));
  if (!r) {
    logf(">> CUSTOMER YTD UPDATE ERROR: {}", r.error);
    return r;
  }
  // Named tenders put only their ACCOUNT part on the account.
  if (payment.tendered && payment.account_cents != 0)
    return conn.exec(sql::move_balance(key, in.customer_id, payment.account_cents / 100.0));
  if (!payment.tendered && in.sale_type == "2")
    return conn.exec(sql::move_balance(key, in.customer_id, in.total_amount));
  return store::done();
}

// A posted charge sale names an account on file: one charged to an unknown id would post
// and raise no balance at all. (A blank id stays a cash sale that charges nobody.)
std::optional<http::Response> charge_refusal(store::Lease& conn, const PSIInvoiceRequest& in,
                                             const SalePayment& payment, const std::string& key) {
  if (payment.tendered) {
    if (payment.account_cents == 0) return std::nullopt;
    if (in.customer_id.empty())
      return http::json_error(400, "An account tender needs a customer on file");
  } else if (in.sale_type != "2" || in.customer_id.empty()) {
    return std::nullopt;
  }
  if (store::exists(conn, sql::customer_on_file(key, in.customer_id))) return std::nullopt;
  return http::json_error(400, "Charge account " + in.customer_id + " is not on file");
}

}  // namespace

http::Response handlePostInvoicePSI(const http::Request& req) {
  const http::KeyRead idem = http::read_idempotency_key(req, http::address_owner(req));
  if (idem.refusal) return *idem.refusal;
  PSIInvoiceRequest in;
  if (!json::decode(req.body, in) || !ledger::figures_allowed(in) ||
      names_non_invoice(in.invoice_id))
    return http::json_error(400, "Invalid payload parameters");
  normalise(in);
  const bool stored = in.status == ledger::kStoredStatus;
  const std::string today = today_mmddyyyy();
  SalePayment payment;
  if (!stored) {
    PaymentPlan plan = plan_payment(in);
    if (plan.refusal) return *plan.refusal;
    payment = std::move(*plan.payment);
  }

  // One transaction: the number is drawn and the counter advanced under the write lock,
  // and a posting that fails at the header leaves the invoice it replaces in place.
  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return save_failed(tx.error());
  // Looked up under the write lock: a second request with the same key waits for the
  // first one's commit and answers its reply.
  const store::One<http::Response> earlier =
      http::answered_before(conn, kIdempotencyRoute, idem.key);
  if (!earlier.error.empty()) return save_failed(earlier.error);
  if (earlier.value) return *earlier.value;

  if (auto refused = no_longer_held(conn, in.invoice_id)) return *refused;

  const std::string key = ledger::invoice_customer_key(store::cached_columns(conn, "customers"));
  if (!stored)
    if (auto refusal = charge_refusal(conn, in, payment, key)) return *refusal;
  if (!in.invoice_id.empty()) {
    if (auto r = reverse_postings(conn, in.invoice_id, key, today, req.clerk_id); !r)
      return save_failed(r.error);
    if (auto r = ledger::delete_entries(conn, in.invoice_id); !r) return save_failed(r.error);
  }
  const store::One<Numbering> numbered = number_invoice(conn, in, stored);
  if (!numbered.value) return save_failed(numbered.error);
  const Numbering& num = *numbered.value;
  ledger::Entry entry = invoice_entry(in, num, today, stored);
  entry.clerk_id = req.clerk_id;
  if (auto r = ledger::write_header(conn, entry); !r) return save_failed(r.error);
  if (auto r = write_lines(conn, in, entry, today, stored); !r) return save_failed(r.error);
  if (!stored) {
    store::ensure_columns(conn, sql::kCustomerColumns);
    if (auto r = charge_customer(conn, in, payment, num, key, today); !r)
      return save_failed(r.error);
    if (auto r = write_sale_money(conn, payment, num.invoice_number, today, req.clerk_id,
                                  in.customer_id);
        !r)
      return save_failed(r.error);
    if (auto r = ledger::set_next_posted_number(conn, num.posted + 1); !r)
      return save_failed(r.error);
    if (auto r = remember_posting_of_held(conn, in.invoice_id, num, today); !r)
      return save_failed(r.error);
  }

  json::SortedObject fields{{"invoice_id", json::value(num.invoice_number)}};
  if (payment.change_cents) fields["change_due"] = json::value(*payment.change_cents / 100.0);
  http::Response reply = http::success_reply(std::move(fields));
  if (auto r = http::remember_reply(conn, kIdempotencyRoute, idem.key, reply); !r)
    return save_failed(r.error);
  if (auto r = tx.commit(); !r) return save_failed(r.error);
  return reply;
}

}  // namespace kv::invoicing
