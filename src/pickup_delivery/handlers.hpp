#pragma once
// Pickup and delivery tickets: saving, the list, status changes, deleting closed tickets
// and the alert of today's pickups.
#include "http/response.hpp"

#include <cstdint>
#include <string>

namespace kv::pickup_delivery {

// /api/pd/submit, /api/pd/list, /api/pd/update, /api/pd/delete, /api/pd/alert
// (handlers_pd.cpp)
http::Response handlePDSave(const http::Request& req);
http::Response handlePDList(const http::Request& req);
http::Response handlePDUpdate(const http::Request& req);
http::Response handlePDDelete(const http::Request& req);
http::Response handlePDAlert(const http::Request& req);

// "PD-%05d" of the Unix seconds modulo 100000: the clock's ticket id.
std::string ticket_id_at(std::int64_t unix_seconds);

}  // namespace kv::pickup_delivery
