#include "invoicing/routes.hpp"

#include "common/json.hpp"
#include "http/reply_cache.hpp"
#include "invoicing/handlers.hpp"
#include "ledger/ledger.hpp"

#include <memory>
#include <string_view>

namespace kv::invoicing {

namespace {

// A posting whose `invoice_id` names an invoice other than a held S- one deletes that
// invoice and takes back its stock and customer figures. Recalling a held invoice is the
// counter's ordinary work and stays open. The key is found as the handler binds it.
bool replaces_invoice(const http::Request& req) {
  auto body = json::parse_body(req.body);
  if (!body || !body->is_object()) return false;
  const json::value* id = json::ObjectReader(body->get_object()).find("invoice_id");
  if (id == nullptr || !id->is_string()) return false;
  const std::string_view number = id->get_string();
  return !number.empty() && !number.starts_with(ledger::kStoredNumber);
}

}  // namespace

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add({.path = "/api/invoice/psi",
              .handler = handlePostInvoicePSI,
              .methods = {"POST"},
              .operator_session = replaces_invoice,
              .clerk_session = http::every_request,
              .manager = replaces_invoice});
  router.add({.path = "/api/invoice/void",
              .handler = handleVoidInvoice,
              .methods = {"POST"},
              .operator_session = http::every_request,
              .manager = http::every_request});
  router.add("/api/invoice/voids", handleVoidsSearch);
  router.add({.path = "/api/returns",
              .handler = handleReturn,
              .methods = {"POST"},
              .clerk_session = http::every_request});
  router.add("/api/returns/lines", handleReturnableLines);
  router.add("/api/invoice/stored", handleStoredInvoicesSearch, http::Access::Counter,
             http::Pool::Scan);
  router.add("/api/journal/search", handleJournalSearch, http::Access::Counter, http::Pool::Scan);
  router.add("/api/journal/details", handleJournalDetails);
  router.add("/api/journal/clerks", handleInvoiceClerks);
  // The year to date reads the whole year's ledger: reused until the database changes,
  // its sums carried forward over the sales since.
  router.add(
      "/api/reports/daily",
      http::cached(std::make_shared<http::ReplyCache>(),
                   [year = std::make_shared<YearSums>()](const http::Request& req, bool& whole) {
                     return handleDailyReport(req, whole, *year);
                   },
                   {"date"}),
      http::Access::Counter, http::Pool::Scan, daily_report_failed);
  router.add({.path = "/api/drawer", .handler = handleDrawer, .methods = {"GET"}});
  router.add({.path = "/api/drawer/close",
              .handler = handleDrawerClose,
              .methods = {"POST"},
              .operator_session = http::every_request,
              .manager = http::every_request});
  router.add({.path = "/api/drawer/closes", .handler = handleDrawerCloses, .methods = {"GET"}});
  router.add({.path = "/api/invoice/tenders", .handler = handleInvoiceTenders, .methods = {"GET"}});
  router.add({.path = "/api/reports/tenders", .handler = handleTendersReport, .methods = {"GET"}});
  router.add("/api/reports/parts", handleDailyPartsReport, http::Access::Counter, http::Pool::Scan);
  router.add("/api/reports/clerks", handleClerkSalesReport, http::Access::Counter,
             http::Pool::Scan);
  router.add("/api/reports/summary", handleSummaryReport, http::Access::Counter, http::Pool::Scan,
             summary_report_failed);
}

}  // namespace kv::invoicing
