#include "parts/routes.hpp"

#include "parts/handlers.hpp"

namespace kv::parts {

void register_routes(http::Router& router, const ServerConfig& /*config*/) {
  router.add("/api/part", handlePart, http::Access::Counter, http::Lane::Lookup);
  router.add("/api/part/history", handlePartHistory, http::Access::Counter, http::Lane::Scan);
  router.add("/api/reports/part_desc", handlePartDescReport, http::Access::Counter,
             http::Lane::Scan);
}

}  // namespace kv::parts
