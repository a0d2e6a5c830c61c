#pragma once
// Handlers of the administration routes (registered in routes.cpp).
#include "common/config.hpp"
#include "http/response.hpp"

namespace kv::admin {

// /api/cntrl: GET lists the settings (with the screen defaults), POST saves some.
http::Response handleCntrl(const http::Request& req);
// /api/login: checks the operator ID and password against the configured pair.
http::Response handleLogin(const http::Request& req, const ServerConfig& config);
// /api/scandb: every table of the database with its column names.
http::Response handleScanDB(const http::Request& req);

}  // namespace kv::admin
