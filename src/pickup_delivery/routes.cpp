/*
 * Registers the five ticket routes; the config is ignored. Submit accepts only POST. Update and
 * delete answer a wrong method with an empty reply. Delete also needs the DELETE method and the
 * manager delete rule. List and alert take the router's defaults.
 */
#include "pickup_delivery/routes.hpp"

#include "pickup_delivery/handlers.hpp"

namespace kv::pickup_delivery {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add({.path = "/api/pd/submit",
              .handler = handlePDSave,
              .methods = {"POST"},
              .operator_session = http::writes});
  router.add("/api/pd/list", handlePDList);
  router.add({.path = "/api/pd/update",
              .handler = handlePDUpdate,
              .methods = {"POST"},
              .wrong_method = http::empty_reply,
              .operator_session = http::writes});
  router.add({.path = "/api/pd/delete",
              .handler = handlePDDelete,
              .methods = {"DELETE"},
              .wrong_method = http::empty_reply,
              .operator_session = http::writes,
              .manager = http::deletes});
  router.add("/api/pd/alert", handlePDAlert);
}

}  // namespace kv::pickup_delivery
