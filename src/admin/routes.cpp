#include "admin/routes.hpp"

#include "admin/handlers.hpp"

namespace kv::admin {

void register_routes(http::Router& router, const ServerConfig& config) {
  router.add("/api/cntrl", handleCntrl);
  router.add("/api/login", [config](const http::Request& req) { return handleLogin(req, config); });
  router.add("/api/scandb", handleScanDB);
}

}  // namespace kv::admin
