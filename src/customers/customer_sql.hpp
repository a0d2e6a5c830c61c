#pragma once
// The customer record service's key condition. The key column is found per request
// (takeover tables name it `id`); it is compared as TRIM(UPPER(...)) on both sides, the
// expression the kv_customers_<key> index is built on.
#include "store/keys.hpp"

#include <string>
#include <string_view>

namespace kv::customers {

inline std::string customer_match(std::string_view key) {
  return store::key_expr(key) + " = TRIM(UPPER(?))";
}

}  // namespace kv::customers
