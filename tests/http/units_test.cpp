// The pure pieces of the HTTP layer: reply forms, query parameters, peer addresses, path
// cleaning and request targets.
#include "http/request.hpp"
#include "http/response.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace kv::http {
namespace {

TEST(ReplyForms, BodiesAndHeaders) {
  const http::Response e = http::json_error(400, "Invalid payload");
  EXPECT_EQ(e.status, 400);
  EXPECT_EQ(e.body, "{\"error\": \"Invalid payload\"}\n");
  EXPECT_EQ(e.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(e.header("X-Content-Type-Options"), "nosniff");

  EXPECT_EQ(http::http_error(405, "METHOD NOT ALLOWED").body, "METHOD NOT ALLOWED\n");
  // A message cannot break out of its quotes.
  EXPECT_EQ(http::json_error(500, "bad \"x\"").body, "{\"error\": \"bad \\\"x\\\"\"}\n");

  const http::Response list = http::empty_list();
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, "[]");
  EXPECT_EQ(list.header("Content-Type"), "application/json");
  EXPECT_EQ(http::empty_reply().body, "");

  const http::Response ok = http::json_reply(json::SortedObject{{"b", 1.0}, {"a", "x"}});
  EXPECT_EQ(ok.body, "{\"a\":\"x\",\"b\":1}\n");
  EXPECT_EQ(ok.header("content-type"), "application/json");

  // A stored figure with no JSON form never fails the reply.
  const http::Response nan = http::json_reply(json::SortedObject{{"x", std::nan("")}});
  EXPECT_EQ(nan.status, 200);
  EXPECT_EQ(nan.body, "{\"x\":null}\n");
}

TEST(RequestParam, FirstValueDecoded) {
  http::Request req;
  req.raw_query = "a=1&a=2&b=x+y%2Bz&c=%zz&c=ok&d&e=f;g&e=h&%41=k";
  const std::map<std::string, std::string> expect = {
      {"a", "1"},      // first value
      {"b", "x y+z"},  // "+" is a blank, %2B a plus
      {"c", "ok"},     // a broken escape spoils only its own pair
      {"d", ""},       // present without a value
      {"e", "h"},      // a pair holding ";" is dropped
      {"A", "k"},      // keys are decoded too
      {"missing", ""},
  };
  for (const auto& [name, value] : expect) EXPECT_EQ(req.param(name), value) << name;
  EXPECT_TRUE(req.has_param("d"));
  EXPECT_FALSE(req.has_param("missing"));
}

TEST(RequestAddress, RemoteHostDropsThePort) {
  http::Request req;
  req.remote_addr = "192.168.1.20:50000";
  EXPECT_EQ(req.remote_host(), "192.168.1.20");
  req.remote_addr = "[::1]:50000";
  EXPECT_EQ(req.remote_host(), "[::1]");
  EXPECT_EQ(http::address_of("[fe80::1%eth0]:80"), "fe80::1");
  EXPECT_EQ(http::address_of("10.0.0.7:1"), "10.0.0.7");
}

TEST(CleanPath, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},          {"/a/b", "/a/b"},         {"//a", "/a"},
      {"/a//b/", "/a/b/"}, {"/a/./b", "/a/b"},       {"/a/../b", "/b"},
      {"/../../x", "/x"},  {"/a/..", "/"},           {"/a/../", "/"},
      {"/a/.", "/a"},      {"/manuals", "/manuals"}, {"/a/b/", "/a/b/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(http::clean_path(in), out) << in;
}

TEST(SplitTarget, OriginAndAbsoluteForms) {
  std::string path, query;
  ASSERT_TRUE(http::split_target("/a%20b/c?x=1%202", path, query));
  EXPECT_EQ(path, "/a b/c");
  EXPECT_EQ(query, "x=1%202");
  ASSERT_TRUE(http::split_target("http://host:6060/api/part?part_number=A1", path, query));
  EXPECT_EQ(path, "/api/part");
  EXPECT_EQ(query, "part_number=A1");
  EXPECT_FALSE(http::split_target("/bad%zz", path, query));
  EXPECT_FALSE(http::split_target("*", path, query));
}

}  // namespace
}  // namespace kv::http
