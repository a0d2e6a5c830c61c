#include "invoicing/routes.hpp"

#include "invoicing/handlers.hpp"

namespace kv::invoicing {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/invoice/psi", handlePostInvoicePSI);
  router.add("/api/invoice/stored", handleStoredInvoicesSearch);
  router.add("/api/journal/search", handleJournalSearch);
  router.add("/api/journal/details", handleJournalDetails);
  router.add("/api/reports/daily", handleDailyReport);
  router.add("/api/reports/parts", handleDailyPartsReport);
  router.add("/api/reports/summary", handleSummaryReport);
}

}  // namespace kv::invoicing
