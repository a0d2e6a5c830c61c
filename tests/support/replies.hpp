#pragma once
// Reading the server's JSON replies in route tests.
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>

namespace kv::test {

// The reply's body as JSON; a body that is not JSON fails the test.
inline boost::json::value parse(const HttpResponse& r) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(r.body, ec);
  EXPECT_FALSE(ec) << r.body;
  return v;
}

// The reply's body as a JSON object; a body that is not JSON fails the test, and one that
// is no object throws.
inline boost::json::object object_of(const HttpResponse& r) {
  return parse(r).as_object();
}

inline double jnum(const boost::json::value& v) {
  return v.to_number<double>();
}

inline std::string jstr(const boost::json::value& v) {
  return std::string(v.as_string());
}

}  // namespace kv::test
