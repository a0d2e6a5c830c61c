#pragma once
// Request records of the administration routes, under their JSON key names.
#include "common/json.hpp"

#include <string>

namespace kv::admin {

struct LoginRequest {
  std::string operator_id;
  std::string password;
};
BOOST_DESCRIBE_STRUCT(LoginRequest, (), (operator_id, password))

// The year's totals: shown by GET /api/bf/init-ytd and sent by POST as the targets.
struct InitYTDRequest {
  double parts_sales = 0;
  double parts_cost = 0;
  double labor = 0;
  double delivery = 0;
  double tax = 0;
};
BOOST_DESCRIBE_STRUCT(InitYTDRequest, (), (parts_sales, parts_cost, labor, delivery, tax))

}  // namespace kv::admin
