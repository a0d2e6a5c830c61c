/*
 * Puts the web store's routes on the router, all of them sharing one WebStore whose limiter
 * throttles every request they wrap. The three catalogue handlers take only the request and are
 * wrapped as they are. The customer handlers also get the shared store, through `limited`.
 * Checkout and the two counter routes are registered without the limiter: checkout answers only
 * POST and OPTIONS, and any other method gets a 405 carrying CORS headers. The counter routes keep
 * the router's default access and pool.
 */
#include "webstore/routes.hpp"

#include "common/log.hpp"
#include "webstore/handlers.hpp"

#include <memory>

namespace kv::webstore {

void register_routes(http::Router& router, const ServerConfig& config) {
  // Held by shared_ptr because each handler lambda keeps its own copy, so the store lives as long
  // as the routes do, not just this call.
  auto store = std::make_shared<WebStore>();
  store->sessions_required = config.web_sessions_required;
  if (!store->sessions_required)
    log_line(
        "KELVANE_WEB_SESSIONS is off: the web store's customer routes trust the customer id "
        "the page sends, so anyone who knows or guesses a customer id can read that "
        "customer's invoice history and invoices and order in that customer's name");
  // `limited` itself captures by reference and is used only inside this function. The lambda it
  // returns copies the shared_ptr, and each call then reaches the handler as handler(req, store).
  auto limited = [&](auto handler) {
    return rateLimitMiddleware(store->limiter, [store, handler](const http::Request& req) {
      return handler(req, *store);
    });
  };
  router.add("/api/web/inventory", rateLimitMiddleware(store->limiter, handleWebInventory),
             http::Access::Public, http::Pool::Web);
  router.add("/api/web/search", rateLimitMiddleware(store->limiter, handleWebSearch),
             http::Access::Public, http::Pool::Web);
  router.add("/api/web/tax-rate", rateLimitMiddleware(store->limiter, handleWebTaxRate),
             http::Access::Public, http::Pool::Web);
  router.add("/api/web/login", limited(handleWebCustomerLogin), http::Access::Public,
             http::Pool::Web);
  router.add("/api/web/customer/history", limited(handleWebCustomerHistory), http::Access::Public,
             http::Pool::Web);
  router.add("/api/web/customer/invoice", limited(handleWebCustomerInvoice), http::Access::Public,
             http::Pool::Web);
  // Not passed through rateLimitMiddleware, so checkout requests do not count against the store's
  // limiter.
  router.add(
      {.path = "/api/web/checkout",
       .handler = [store](const http::Request& req) { return handleWebCheckout(req, *store); },
       .methods = {"POST", "OPTIONS"},
       .wrong_method = [] { return with_cors(http::method_not_allowed()); },
       .access = http::Access::Public,
       .pool = http::Pool::Web});
  // The counter's own view of the web orders: counter routes, on the counter's pools.
  router.add("/api/web/orders", handleWebOrdersDashboard);
  router.add({.path = "/api/web/orders/cancel",
              .handler = handleWebOrderCancel,
              .methods = {"POST"},
              .operator_session = http::writes});
}

}  // namespace kv::webstore
