#include "reports/routes.hpp"

#include "reports/handlers.hpp"

namespace kv::reports {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/fin-totals", handleFinTotals);
  router.add("/api/dfs-report", handleDFSReport);
  router.add("/api/financial-report", handleFinancialReport);
  router.add("/api/reports/csr", handleCSRReport);
  router.add("/api/reports/psa", handlePSAReport);
  router.add("/api/reports/fmp", handleFMPReport);
}

}  // namespace kv::reports
