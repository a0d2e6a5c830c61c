/*
 * Binds each purchasing, suggested-order and count endpoint to its handler. The routes that write
 * use the descriptor form, which names their HTTP methods and sets operator_session to
 * http::writes. The read-only listings use the short form with http::Access::Counter and
 * http::Pool::Scan.
 */
#include "purchasing/routes.hpp"

#include "purchasing/handlers.hpp"

namespace kv::purchasing {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add({.path = "/api/order/submit",
              .handler = handlePOSubmit,
              .methods = {"POST"},
              .operator_session = http::writes});
  router.add("/api/orders/list", handlePOList, http::Access::Counter, http::Pool::Scan);
  // This path reads one order's lines through handlePOFetch. The receipt itself is posted to
  // /api/inventory/receive.
  router.add("/api/orders/receive", handlePOFetch);
  router.add({.path = "/api/inventory/receive",
              .handler = handlePOReceive,
              .methods = {"POST"},
              .operator_session = http::writes});
  // This is the only route that also sets manager, here to http::deletes.
  router.add({.path = "/api/orders",
              .handler = handlePODelete,
              .methods = {"DELETE"},
              .operator_session = http::writes,
              .manager = http::deletes});
  router.add("/api/reports/pso", handlePSOReport, http::Access::Counter, http::Pool::Scan);
  router.add({.path = "/api/pi",
              .handler = handlePI,
              .methods = {"POST"},
              .wrong_method = http::invalid_method,
              .operator_session = http::writes});
  router.add("/api/reports/pad", handlePADReport, http::Access::Counter, http::Pool::Scan);
  router.add("/api/reports/bin", handleBINReport, http::Access::Counter, http::Pool::Scan);
  router.add("/api/reports/uncounted", handleUncountedReport, http::Access::Counter,
             http::Pool::Scan);
}

}  // namespace kv::purchasing
