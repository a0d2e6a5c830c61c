#include "reports/routes.hpp"

#include "http/reply_cache.hpp"
#include "reports/handlers.hpp"

#include <memory>

namespace kv::reports {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  // The whole-ledger statements, reused until the database changes.
  auto cache = std::make_shared<http::ReplyCache>();
  router.add("/api/fin-totals", http::cached(cache, handleFinTotals));
  router.add("/api/dfs-report", http::cached(cache, handleDFSReport));
  router.add("/api/financial-report", http::cached(cache, handleFinancialReport));
  router.add("/api/reports/csr", handleCSRReport);
  router.add("/api/reports/psa", handlePSAReport);
  router.add("/api/reports/fmp", handleFMPReport);
}

}  // namespace kv::reports
