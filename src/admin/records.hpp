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

}  // namespace kv::admin
