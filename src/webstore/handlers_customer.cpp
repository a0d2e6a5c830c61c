// The customer's side: login by id or phone and web PIN, the invoice history, and one
// invoice with its lines.
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "ledger/ledger.hpp"
#include "store/db.hpp"
#include "webstore/handlers.hpp"
#include "webstore/records.hpp"
#include "webstore/sql.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace kv::webstore {

namespace {

// The same answer, after the same pause, for a wrong PIN, an unknown customer and a
// locked identifier.
http::Response login_failed() {
  http::Response r = with_cors(http::json_error(401, "Invalid login credentials"));
  // The pause travels on the reply itself, so every failure path below gets it just by returning
  // login_failed().
  r.delay = std::chrono::seconds(1);
  return r;
}

}  // namespace

http::Response handleWebCustomerLogin(const http::Request& req, WebStore& store) {
  if (req.method == "OPTIONS") return preflight("POST", "Content-Type");
  WebLoginRequest in;
  if (!json::decode(req.body, in)) return with_cors(http::json_error(400, "Invalid payload"));
  // The identifier is trimmed and upper-cased, but the PIN only trimmed, so its case is kept for
  // the lookup.
  const std::string identifier = to_upper(trim(in.identifier));
  const std::string pin = trim(in.pin);
  const auto now = Clock::now();
  // Never the PIN; an identifier only as far as any real one goes.
  auto log_failure = [&] {
    // cut_bytes caps the logged identifier at kMaxIdentifier bytes; the over-long case is logged
    // cut too.
    logf(">> WEB LOGIN FAILED: [{}] from [{}]", cut_bytes(identifier, http::kMaxIdentifier),
         req.remote_ip());
  };
  // An empty or over-long identifier fails before any database read, and it is never counted
  // against an account.
  if (identifier.empty() || identifier.size() > http::kMaxIdentifier) {
    log_failure();
    return login_failed();
  }

  // The tries are counted per account, whichever of its id and phones was typed; an
  // identifier naming no account is counted on its own.
  store::Lease conn = store::db()->acquire();
  std::vector<std::string> accounts =
      store::read_rows(conn, sql::login_accounts(identifier), sql::read_account).rows;
  // An identifier naming no account is counted under its own text.
  if (accounts.empty()) accounts.push_back(identifier);
  // Every attempt that gets this far is counted before the PIN is looked at, even one with an
  // empty PIN.
  const http::LoginLockout::Try attempt = store.lockout.begin(accounts, now);
  std::optional<WebCustomerAuth> customer;
  // A Locked attempt or an empty PIN never runs the PIN query; it fails like a wrong one.
  if (attempt != http::LoginLockout::Try::Locked && !pin.empty())
    customer = store::read_one(conn, sql::find_login(identifier, pin), sql::read_login).value;
  if (!customer) {
    log_failure();
    // Last means this try was the final one allowed, so failing it is logged as the lock.
    if (attempt == http::LoginLockout::Try::Last)
      logf(">> WEB LOGIN LOCKED: [{}] after {} failed logins, from [{}]", identifier,
           http::LoginLockout::kMaxFailures, req.remote_ip());
    return login_failed();
  }
  // The count is cleared under the customer id trimmed and upper-cased, in the same form as a
  // typed identifier.
  store.lockout.succeed(to_upper(trim(customer->customer_id)));

  return with_cors(http::success_reply(
      {{"customer", json::to_json(*customer)},
       {"token", json::value(store.sessions.issue(customer->customer_id, now))}}));
}

http::Response handleWebCustomerHistory(const http::Request& req, WebStore& store) {
  if (is_preflight(req)) return preflight("GET", "Authorization");
  auto customer = customer_for(req, store, req.param("customer_id"));
  if (!customer) return login_required();
  // The id is normalized after customer_for, so a token's owner and a page's id are treated alike.
  const std::string customer_id = to_upper(trim(*customer));
  if (customer_id.empty()) return with_cors(http::json_error(400, "Customer ID required"));

  store::Lease conn = store::db()->acquire();
  auto found = store::read_rows(conn, sql::customer_history(customer_id), sql::read_history_entry);
  if (!found.ok()) return with_cors(http::json_error(500, "Database error"));
  return with_cors(http::json_reply(json::to_json(found.rows)));
}

http::Response handleWebCustomerInvoice(const http::Request& req, WebStore& store) {
  if (is_preflight(req)) return preflight("GET", "Authorization");
  auto customer = customer_for(req, store, req.param("customer_id"));
  if (!customer) return login_required();
  // The invoice number is only trimmed, never upper-cased.
  const std::string invoice_number = trim(req.param("invoice_number"));
  const std::string customer_id = to_upper(trim(*customer));
  if (invoice_number.empty() || customer_id.empty())
    return with_cors(http::json_error(400, "Invoice Number and Customer ID required"));

  store::Lease conn = store::db()->acquire();
  // The query matches invoice and customer together, so another customer's invoice answers the
  // same 404 as a missing one.
  auto header = store::read_one(conn, sql::customer_invoice(invoice_number, customer_id),
                                sql::read_invoice_header)
                    .value;
  if (!header) return with_cors(http::json_error(404, "Invoice not found or access denied"));
  auto lines =
      store::read_rows(conn, sql::invoice_lines(header->sale_id), ledger::read_journal_item);
  if (!lines.ok()) return with_cors(http::json_error(500, "Item scan failed"));

  JournalEntry& entry = header->entry;
  // The labor, delivery and subtotal from the lines replace the header's own figures before the
  // reply.
  ledger::SplitLines split = ledger::split_lines(std::move(lines.rows));
  entry.labor_amount = split.labor;
  entry.delivery_amount = split.delivery;
  entry.subtotal = split.subtotal;
  json::OrderedObject reply;
  reply["invoice_details"] = json::to_json(entry);
  // An invoice without part lines answers null items, not an empty array.
  reply["items"] = split.parts.empty() ? json::value(nullptr) : json::to_json(split.parts);
  return with_cors(http::json_reply(reply));
}

}  // namespace kv::webstore
