// Voiding a posted invoice: it keeps its number and lines, its postings are taken back.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/records_void.hpp"
#include "invoicing/reversal.hpp"
#include "invoicing/sql.hpp"
#include "invoicing/sql_returns.hpp"
#include "invoicing/sql_void.hpp"
#include "ledger/audit.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/money.hpp"
#include "ledger/voids.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <fmt/format.h>
#include <optional>
#include <string>

namespace kv::invoicing {

namespace {

// Logs the error and replies 500 with it. Each step after the transaction opens returns through
// here, so the reply names the step that failed.
http::Response void_failed(const std::string& error) {
  logf(">> VOID FAILED: {}", error);
  return http::json_error(500, "Failed to void invoice: " + error);
}

}  // namespace

// The payload is checked before a connection is taken. Then, in one transaction, the postings are
// reversed, the entries voided, the void recorded and audited, and finally the transaction
// committed. A failure at any step returns before the commit.
http::Response handleVoidInvoice(const http::Request& req) {
  VoidRequest in;
  // A malformed payload and an empty number get the same 400 reply.
  if (!json::decode(req.body, in)) return http::json_error(400, "Invalid payload parameters");
  const std::string number = trim(in.invoice_number);
  const std::string reason = trim(in.reason);
  if (number.empty()) return http::json_error(400, "Invalid payload parameters");
  // Both values are trimmed, so a reason of only spaces is refused.
  if (reason.empty()) return http::json_error(400, "A reason is required to void an invoice");

  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return void_failed(tx.error());
  // When cannot_take_back yields a response, it is returned unchanged.
  if (auto refused = cannot_take_back(conn, number, "voided")) return *refused;
  // A return keeps its own figures: the original stands while anything came back from it.
  if (store::exists(conn, sql::has_returns(number)))
    return http::json_error(
        409, fmt::format("Invoice {} has returns against it: it cannot be voided", number));

  // The date is taken once, so every reversed posting carries the same day.
  const std::string today = today_mmddyyyy();
  // Makes sure the customer columns exist before they are read to choose the key.
  store::ensure_columns(conn, sql::kCustomerColumns);
  const std::string key = ledger::invoice_customer_key(store::cached_columns(conn, "customers"));
  if (auto r = reverse_postings(conn, number, key, today, req.clerk_id); !r)
    return void_failed(r.error);
  if (auto r = ledger::void_entries(conn, number); !r) return void_failed(r.error);
  if (auto r = ledger::record_void(conn, {number, reason, req.clerk_id}); !r)
    return void_failed(r.error);
  if (auto r = ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                                    .action = std::string(ledger::kAuditVoid),
                                    .kind = std::string(ledger::kAuditInvoice),
                                    .record = number,
                                    .field = "status",
                                    .after = std::string(ledger::kVoidStatus),
                                    .reason = reason});
      !r)
    return void_failed(r.error);
  // The success log comes after the commit, so a logged void has been committed.
  if (auto r = tx.commit(); !r) return void_failed(r.error);
  logf("INVOICE {} VOIDED BY [{}]: {}", number, req.clerk_id, reason);
  return http::success_reply({{"invoice_number", json::value(number)},
                              {"status", json::value(std::string(ledger::kVoidStatus))}});
}

// An empty invoice parameter is passed on as an empty string.
http::Response handleVoidsSearch(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  return http::listing(conn, sql::voids(trim(req.param("invoice"))), sql::read_void_entry,
                       "VOID LIST EXCEPTION");
}

}  // namespace kv::invoicing
