#pragma once
// Reply records of the customer routes, under their JSON key names.
#include "common/json.hpp"

#include <string>

namespace kv::customers {

// One ledger row of an account's history.
struct CustomerHistoryLine {
  std::string invoice_number;
  std::string sale_date;
  double final_total = 0;
};
BOOST_DESCRIBE_STRUCT(CustomerHistoryLine, (), (invoice_number, sale_date, final_total))

// A payment on account as the payment page sends it. Paying more than the balance needs
// confirm_overpayment (the account is left in credit).
struct PaymentRequest {
  std::string customer_id;
  double amount = 0;
  std::string method;
  std::string reference;
  bool confirm_overpayment = false;
};
BOOST_DESCRIBE_STRUCT(PaymentRequest, (),
                      (customer_id, amount, method, reference, confirm_overpayment))

}  // namespace kv::customers
