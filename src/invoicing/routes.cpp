#include "invoicing/routes.hpp"

namespace kv::invoicing {

void register_routes(http::Router& /*router*/, const ServerConfig& /*config*/) {}

}  // namespace kv::invoicing
