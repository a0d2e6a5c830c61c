#include "parts/routes.hpp"

#include "parts/handlers.hpp"

namespace kv::parts {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/part", handlePart, http::Access::Counter, http::Lane::Lookup);
  router.add("/api/part/history", handlePartHistory);
  router.add("/api/reports/part_desc", handlePartDescReport);
}

}  // namespace kv::parts
