#pragma once
#include "common/config.hpp"
#include "http/router.hpp"

namespace kv::pickup_delivery {

// Adds this subsystem's API routes.
void register_routes(http::Router& router, const ServerConfig& config);

}  // namespace kv::pickup_delivery
