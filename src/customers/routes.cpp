#include "customers/routes.hpp"

namespace kv::customers {

void register_routes(http::Router& /*router*/, const ServerConfig& /*config*/) {}

}  // namespace kv::customers
