#pragma once
// Purchasing and stock control: purchase orders and receiving, the suggested order, the
// physical inventory count and its listings.
#include "http/response.hpp"

namespace kv::purchasing {

// /api/order/submit, /api/orders/list, /api/orders/receive, /api/inventory/receive,
// /api/orders (handlers_orders.cpp)
http::Response handlePOSubmit(const http::Request& req);
http::Response handlePOList(const http::Request& req);
http::Response handlePOFetch(const http::Request& req);
http::Response handlePOReceive(const http::Request& req);
http::Response handlePODelete(const http::Request& req);
// /api/reports/pso (handlers_pso.cpp)
http::Response handlePSOReport(const http::Request& req);
// /api/pi, /api/reports/pad, /api/reports/bin, /api/reports/uncounted
// (handlers_inventory.cpp)
http::Response handlePI(const http::Request& req);
http::Response handlePADReport(const http::Request& req);
http::Response handleBINReport(const http::Request& req);
http::Response handleUncountedReport(const http::Request& req);

}  // namespace kv::purchasing
