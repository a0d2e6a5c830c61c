/*
 * Declares register_routes, which adds the report endpoints to a router.
 */
#pragma once
#include "common/config.hpp"
#include "http/router.hpp"

namespace kv::reports {

void register_routes(http::Router& router, const ServerConfig& config);

}  // namespace kv::reports
