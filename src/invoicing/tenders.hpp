#pragma once
// How a posted sale was paid: its tenders checked against the total, and the money rows
// the drawer adds.
#include "http/response.hpp"
#include "invoicing/records.hpp"
#include "ledger/money.hpp"
#include "store/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

struct SalePayment {
  std::vector<ledger::MoneyMove> moves;      // kind, method, amounts and reference set
  bool tendered = false;                     // the request named its tenders
  std::int64_t account_cents = 0;            // what its ACCOUNT tenders put on the account
  std::optional<std::int64_t> change_cents;  // when cash was tendered
};

struct PaymentPlan {
  std::optional<SalePayment> payment;
  std::optional<http::Response> refusal;  // 400: the tenders do not pay the invoice
};

// The request's tenders, or without them one tender for the whole total: ACCOUNT for a
// charge sale ("2"), CASH for any other.
PaymentPlan plan_payment(const PSIInvoiceRequest& in);

// The sale's money rows under its posted number, inside the posting's transaction.
store::ExecResult write_sale_money(store::Lease& conn, const SalePayment& payment,
                                   const std::string& invoice_number, const std::string& sale_date,
                                   const std::string& clerk_id, const std::string& customer_id);

}  // namespace kv::invoicing
