#include "invoicing/routes.hpp"

#include "http/reply_cache.hpp"
#include "invoicing/handlers.hpp"

#include <memory>

namespace kv::invoicing {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/invoice/psi", handlePostInvoicePSI);
  router.add("/api/invoice/stored", handleStoredInvoicesSearch, http::Access::Counter,
             http::Lane::Scan);
  router.add("/api/journal/search", handleJournalSearch, http::Access::Counter, http::Lane::Scan);
  router.add("/api/journal/details", handleJournalDetails);
  // The year to date reads the whole year's ledger: reused until the database changes.
  router.add("/api/reports/daily",
             http::cached(std::make_shared<http::ReplyCache>(), handleDailyReport, {"date"}),
             http::Access::Counter, http::Lane::Scan, daily_report_failed);
  router.add("/api/reports/parts", handleDailyPartsReport, http::Access::Counter, http::Lane::Scan);
  router.add("/api/reports/summary", handleSummaryReport, http::Access::Counter, http::Lane::Scan,
             summary_report_failed);
}

}  // namespace kv::invoicing
