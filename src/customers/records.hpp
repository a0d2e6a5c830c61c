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

}  // namespace kv::customers
