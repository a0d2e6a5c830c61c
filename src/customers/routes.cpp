#include "customers/routes.hpp"

#include "customers/handlers.hpp"

namespace kv::customers {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/customer", handleCustomer);
  router.add("/api/psi/customer_search", handleCustomerSearchPSI);
  router.add("/api/customer/history", handleCustomerHistory);
  router.add("/api/ar-balances", handleARBalances);
}

}  // namespace kv::customers
