#include "parts/routes.hpp"

namespace kv::parts {

void register_routes(http::Router& /*router*/, const ServerConfig& /*config*/) {}

}  // namespace kv::parts
