#include "pickup_delivery/routes.hpp"

#include "pickup_delivery/handlers.hpp"

namespace kv::pickup_delivery {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/pd/submit", handlePDSave);
  router.add("/api/pd/list", handlePDList);
  router.add("/api/pd/update", handlePDUpdate);
  router.add("/api/pd/delete", handlePDDelete);
  router.add("/api/pd/alert", handlePDAlert);
}

}  // namespace kv::pickup_delivery
