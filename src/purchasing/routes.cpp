#include "purchasing/routes.hpp"

#include "purchasing/handlers.hpp"

namespace kv::purchasing {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/order/submit", handlePOSubmit);
  router.add("/api/orders/list", handlePOList);
  router.add("/api/orders/receive", handlePOFetch);
  router.add("/api/inventory/receive", handlePOReceive);
  router.add("/api/orders", handlePODelete);
  router.add("/api/reports/pso", handlePSOReport);
  router.add("/api/pi", handlePI);
  router.add("/api/reports/pad", handlePADReport);
  router.add("/api/reports/bin", handleBINReport);
  router.add("/api/reports/uncounted", handleUncountedReport);
}

}  // namespace kv::purchasing
