#pragma once
#include "common/config.hpp"
#include "http/router.hpp"

namespace kv::purchasing {

// Adds this subsystem's API routes.
void register_routes(http::Router& router, const ServerConfig& config);

}  // namespace kv::purchasing
