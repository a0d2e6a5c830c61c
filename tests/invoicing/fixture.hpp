#pragma once
// Shared pieces of the invoicing route tests: a store's own schema and row reads.
#include "support/ledger.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kv::test::invoicing {

// A number column as a double (NaN when NULL or absent), so REAL texts like "-3.0"
// compare as numbers.
inline double num(TestDb& db, std::string_view sql) {
  auto v = db.scalar(sql);
  return v ? std::stod(*v) : std::numeric_limits<double>::quiet_NaN();
}

inline std::string text(TestDb& db, std::string_view sql) {
  return db.scalar(sql).value_or("<NULL>");
}

}  // namespace kv::test::invoicing
