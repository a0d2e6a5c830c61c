#include "customers/routes.hpp"

#include "customers/handlers.hpp"

namespace kv::customers {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/customer", handleCustomer);
  router.add("/api/psi/customer_search", handleCustomerSearchPSI, http::Access::Counter,
             http::Lane::Scan);
  router.add("/api/customer/history", handleCustomerHistory);
  router.add("/api/ar-balances", handleARBalances, http::Access::Counter, http::Lane::Scan);
}

}  // namespace kv::customers
