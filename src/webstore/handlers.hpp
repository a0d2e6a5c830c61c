#pragma once
// The web store: the public catalogue, the customer login, history and invoice, the
// checkout, and the counter's view of web orders.
#include "http/response.hpp"
#include "webstore/access.hpp"

namespace kv::webstore {

// /api/web/inventory (handlers_catalogue.cpp)
http::Response handleWebInventory(const http::Request& req);
// /api/web/search (handlers_catalogue.cpp): parts holding every word, a page at a time,
// with the count of all of them
http::Response handleWebSearch(const http::Request& req);
// /api/web/tax-rate (handlers_catalogue.cpp): the rate the checkout charges, for the cart
http::Response handleWebTaxRate(const http::Request& req);
// /api/web/login, /api/web/customer/history, /api/web/customer/invoice
// (handlers_customer.cpp)
http::Response handleWebCustomerLogin(const http::Request& req, WebStore& store);
http::Response handleWebCustomerHistory(const http::Request& req, WebStore& store);
http::Response handleWebCustomerInvoice(const http::Request& req, WebStore& store);
// /api/web/checkout, /api/web/orders, /api/web/orders/cancel (handlers_orders.cpp)
http::Response handleWebCheckout(const http::Request& req, WebStore& store);
http::Response handleWebOrdersDashboard(const http::Request& req);
http::Response handleWebOrderCancel(const http::Request& req);

}  // namespace kv::webstore
