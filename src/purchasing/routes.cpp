#include "purchasing/routes.hpp"

#include "purchasing/handlers.hpp"

namespace kv::purchasing {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/order/submit", handlePOSubmit);
  router.add("/api/orders/list", handlePOList, http::Access::Counter, http::Lane::Scan);
  router.add("/api/orders/receive", handlePOFetch);
  router.add("/api/inventory/receive", handlePOReceive);
  router.add("/api/orders", handlePODelete);
  router.add("/api/reports/pso", handlePSOReport, http::Access::Counter, http::Lane::Scan);
  router.add("/api/pi", handlePI);
  router.add("/api/reports/pad", handlePADReport, http::Access::Counter, http::Lane::Scan);
  router.add("/api/reports/bin", handleBINReport, http::Access::Counter, http::Lane::Scan);
  router.add("/api/reports/uncounted", handleUncountedReport, http::Access::Counter,
             http::Lane::Scan);
}

}  // namespace kv::purchasing
