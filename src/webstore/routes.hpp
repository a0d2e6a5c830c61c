#pragma once
#include "common/config.hpp"
#include "http/router.hpp"

namespace kv::webstore {

// Adds the web store's routes: five public ones, two for the counter.
void register_routes(http::Router& router, const ServerConfig& config);

}  // namespace kv::webstore
