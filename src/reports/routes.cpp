/*
 * Registers the report endpoints on the router. The three financial statements are wrapped in one
 * shared reply cache and answer a busy refusal with the database-failure reply. The customer,
 * stock-ageing and fast-mover reports run uncached. Every route here uses the Scan pool.
 */
#include "reports/routes.hpp"

#include "http/reply_cache.hpp"
#include "reports/handlers.hpp"

#include <memory>

namespace kv::reports {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  // The whole-ledger statements, reused until the database changes.
  auto cache = std::make_shared<http::ReplyCache>();
  router.add("/api/fin-totals", http::cached(cache, handleFinTotals), http::Access::Counter,
             http::Pool::Scan, financial_query_failed);
  router.add("/api/dfs-report", http::cached(cache, handleDFSReport), http::Access::Counter,
             http::Pool::Scan, financial_query_failed);
  // Accepts only GET; any other method gets the method-not-allowed text.
  router.add({.path = "/api/financial-report",
              .handler = http::cached(cache, handleFinancialReport),
              .methods = {"GET"},
              .wrong_method = http::method_not_allowed_text,
              .pool = http::Pool::Scan,
              .busy = financial_query_failed});
  router.add("/api/reports/csr", handleCSRReport, http::Access::Counter, http::Pool::Scan);
  router.add("/api/reports/psa", handlePSAReport, http::Access::Counter, http::Pool::Scan);
  router.add("/api/reports/fmp", handleFMPReport, http::Access::Counter, http::Pool::Scan);
}

}  // namespace kv::reports
