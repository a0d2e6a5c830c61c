#pragma once
// Handlers of the parts routes (registered in routes.cpp).
#include "http/response.hpp"

namespace kv::parts {

// /api/part: GET looks a part up, POST saves it, DELETE purges it.
http::Response handlePart(const http::Request& req);
// /api/part/history: the newest ledger lines naming a part.
http::Response handlePartHistory(const http::Request& req);
// /api/reports/part_desc: parts whose description or number contains a text.
http::Response handlePartDescReport(const http::Request& req);

}  // namespace kv::parts
