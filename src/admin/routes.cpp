#include "admin/routes.hpp"

namespace kv::admin {

void register_routes(http::Router& /*router*/, const ServerConfig& /*config*/) {}

}  // namespace kv::admin
