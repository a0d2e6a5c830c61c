/*
 * Registers the three parts routes; the config is ignored. /api/part serves GET, POST and DELETE
 * from the Lookup pool with separate write and delete rules.
 */
#include "parts/routes.hpp"

#include "parts/handlers.hpp"

namespace kv::parts {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add({.path = "/api/part",
              .handler = handlePart,
              .methods = {"GET", "POST", "DELETE"},
              .wrong_method = http::empty_reply,
              .pool = http::Pool::Lookup,
              .operator_session = http::writes,
              .manager = http::deletes});
  // Both read-only enquiries need Counter access and run in the Scan pool.
  router.add("/api/part/history", handlePartHistory, http::Access::Counter, http::Pool::Scan);
  router.add("/api/reports/part_desc", handlePartDescReport, http::Access::Counter,
             http::Pool::Scan);
}

}  // namespace kv::parts
