#pragma once
// Handlers of the customer routes (registered in routes.cpp).
#include "http/response.hpp"

namespace kv::customers {

// /api/customer: GET looks a customer up, POST saves one, DELETE purges it.
http::Response handleCustomer(const http::Request& req);
// /api/psi/customer_search: accounts by part of a name or phone, or all by name.
http::Response handleCustomerSearchPSI(const http::Request& req);
// /api/customer/history: the newest ledger rows of an account, by id or exact name.
http::Response handleCustomerHistory(const http::Request& req);
// /api/customer/statement: one account's statement for ?from= to ?to=;
// /api/customer/statements: the statements of every account with a balance
// (handlers_statement.cpp).
http::Response handleCustomerStatement(const http::Request& req);
http::Response handleCustomerStatements(const http::Request& req);
// /api/ar-balances: every account that owes money.
http::Response handleARBalances(const http::Request& req);
// /api/payments: POST takes a payment on account, GET lists an account's payments (or
// finds one by number) (handlers_payment.cpp).
http::Response handlePayments(const http::Request& req);

}  // namespace kv::customers
