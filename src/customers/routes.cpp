/*
 * Registers the customer account, search, history, statement, payment and receivables routes on
 * the router. Entries use either a designated-initializer record or the positional form with path,
 * handler, access and pool.
 */
#include "customers/routes.hpp"

#include "customers/handlers.hpp"

namespace kv::customers {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  // One entry serves GET, POST and DELETE. Any other method gets http::empty_reply, and writes and
  // deletes carry the session and manager settings named here.
  router.add({.path = "/api/customer",
              .handler = handleCustomer,
              .methods = {"GET", "POST", "DELETE"},
              .wrong_method = http::empty_reply,
              .operator_session = http::writes,
              .manager = http::deletes});
  router.add("/api/psi/customer_search", handleCustomerSearchPSI, http::Access::Counter,
             http::Pool::Scan);
  // These two take no access or pool argument, unlike the scanning routes around them.
  router.add("/api/customer/history", handleCustomerHistory);
  router.add("/api/customer/statement", handleCustomerStatement);
  router.add("/api/customer/statements", handleCustomerStatements, http::Access::Counter,
             http::Pool::Scan);
  // Only GET and POST; writes carry a clerk session setting rather than the operator one of
  // /api/customer.
  router.add({.path = "/api/payments",
              .handler = handlePayments,
              .methods = {"GET", "POST"},
              .clerk_session = http::writes});
  router.add("/api/ar-balances", handleARBalances, http::Access::Counter, http::Pool::Scan);
}

}  // namespace kv::customers
