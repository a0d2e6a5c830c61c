// The catalogue route, the limiter in front of it and the client address it counts by.
#include "fixture.hpp"

#include <string>
#include <vector>

namespace kv::test::webstore {
namespace {

void seed_parts(TestDb& db) {
  db.exec(
      "INSERT INTO parts (part_number, description, trade_price, quantity_on_hand, web_store, "
      "special_id) VALUES "
      "('B200', 'MOWER BLADE', 12.5, 2.7, 'Y', 'MOWERS'),"
      "('A100', 'DECK BELT', 20, -0.5, NULL, 'mowers'),"
      "('C300', 'HIDDEN BLADE', 1, 1, 'N', 'MOWERS'),"
      "('D400', 'LOWER CASE FLAG', 1, 1, 'y', 'MOWERS'),"
      "('5321', 'CARB KIT', 30, 1, 'Y', NULL),"
      "('X9', '5321 GASKET', 3, 1, 'Y', NULL),"
      "('5321-B', 'FILTER', 4, 1, 'Y', NULL),"
      "('Z1', 'SPRING FOR 5321', 5, 1, 'Y', NULL),"
      "('Y1', 'NUT', 1, NULL, 'Y', NULL);"
      "UPDATE parts SET husqvarna_part_number = '532100', replaced_by = 'R-1', specs = 'S' "
      "WHERE part_number = 'X9';");
}

std::vector<std::string> numbers(const HttpResponse& r) {
  std::vector<std::string> out;
  const boost::json::value v = parse(r);
  for (const auto& p : v.as_array()) out.push_back(str(p.at("part_number")));
  return out;
}

TEST(WebInventory, CategoriesSearchesAndWebFlags) {
  TestServer srv(seeded(seed_parts));
  using V = std::vector<std::string>;
  struct Case {
    const char* q;
    V parts;
  } cases[] = {
      {"CAT:MOWERS", {"A100", "B200"}},  // 'N' and 'y' hidden, NULL shown
      {"cat:mowers", {"A100", "B200"}},
      {"mowers", {"A100", "B200"}},  // implicit: a special_id typed exactly
      // 5321 itself, then a description starting with it, then the rest by number.
      {"5321", {"5321", "X9", "5321-B", "Z1"}},
      {"nomatch", {}},
  };
  for (const Case& c : cases) {
    HttpResponse r = srv.get("/api/web/inventory?q=" + std::string(c.q));
    ASSERT_EQ(r.status, 200) << c.q << r.body;
    EXPECT_EQ(numbers(r), c.parts) << c.q;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  }
}

TEST(WebInventory, SafePartFields) {
  TestServer srv(seeded(seed_parts));
  HttpResponse r = srv.get("/api/web/inventory?q=CAT:MOWERS");
  EXPECT_EQ(r.body,
            R"([{"part_number":"A100","description":"DECK BELT","retail_price":20,"qoh":0,)"
            R"("store2_qoh":0,"on_order":0,"alts":"","specs":"","image_url":"","lookup_url":""},)"
            R"({"part_number":"B200","description":"MOWER BLADE","retail_price":12.5,"qoh":2,)"
            R"("store2_qoh":0,"on_order":0,"alts":"","specs":"","image_url":"","lookup_url":""}])"
            "\n");
  auto alts = parse(srv.get("/api/web/inventory?q=532100")).as_array();
  ASSERT_EQ(alts.size(), 1u);
  EXPECT_EQ(str(alts[0].at("alts")), "532100, R-1");
  EXPECT_EQ(jnum(parse(srv.get("/api/web/inventory?q=NUT")).as_array()[0].at("qoh")), 0);
}

TEST(WebInventory, OptionsAndMissingQuery) {
  TestServer srv(seeded(seed_parts));
  HttpResponse pre = srv.request("OPTIONS", "/api/web/inventory");
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(pre.header("Access-Control-Allow-Methods"), "GET");
  HttpResponse missing = srv.get("/api/web/inventory?q=");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "{\"error\": \"Search query required\"}\n");
  EXPECT_EQ(missing.header("Access-Control-Allow-Origin"), "*");
}

TEST(RateLimit, TheTwentyFirstIsRefusedWithoutCorsHeaders) {
  TestServer srv(seeded(seed_parts));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(srv.get("/api/web/inventory?q=NUT").status, 200) << i;
  // Every limited route shares the one allowance, OPTIONS included.
  HttpResponse refused = srv.request("OPTIONS", "/api/web/login");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, "{\"error\": \"Rate limit exceeded\"}\n");
  EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(refused.header("Access-Control-Allow-Methods"), "");
  // The checkout is not limited.
  EXPECT_EQ(srv.request("OPTIONS", "/api/web/checkout").status, 200);
}

TEST(RateLimit, ForwardedAddressesCountOnlyFromTrustedProxies) {
  TestServerOptions options = seeded(seed_parts);
  options.trusted_proxies = {"127.0.0.1/32"};
  options.trusted_networks = {"10.1.0.0/16"};
  TestServer srv(options);
  auto from = [&](const std::string& xff) {
    return srv.get("/api/web/inventory?q=NUT", {{"X-Forwarded-For", xff}});
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(from("203.0.113.5").status, 200);
  EXPECT_EQ(from("203.0.113.5").status, 429);
  // The right-most hop that is not a trusted proxy is the client; a spoofed left part
  // does not help.
  EXPECT_EQ(from("198.51.100.1, 203.0.113.5, 127.0.0.1").status, 429);
  EXPECT_EQ(from("203.0.113.6").status, 200);
  // IPv6 clients share their /64.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(from("2001:db8:0:1::" + std::to_string(i + 1)).status, 200);
  EXPECT_EQ(from("2001:db8:0:1::ff").status, 429);
  EXPECT_EQ(from("2001:db8:0:2::1").status, 200);
  EXPECT_TRUE(srv.log_contains(">> SYSTEM ACTIVITY: Device [203.0.113.6] executed [GET]"));
  EXPECT_TRUE(srv.log_contains(">> SYSTEM ACTIVITY: Device [[2001:db8:0:2::1]] executed"));
  // The counter check sees the forwarded client too.
  EXPECT_EQ(srv.get("/api/web/orders", {{"X-Forwarded-For", "10.1.2.3"}}).status, 200);
  EXPECT_EQ(srv.get("/api/web/orders", {{"X-Forwarded-For", "203.0.113.7"}}).status, 403);
}

TEST(RateLimit, ForwardedForFromAnUntrustedPeerIsIgnored) {
  TestServer srv(seeded(seed_parts));  // no trusted proxies
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(
        srv.get("/api/web/inventory?q=NUT", {{"X-Forwarded-For", "203.0.113." + std::to_string(i)}})
            .status,
        200);
  EXPECT_EQ(srv.get("/api/web/inventory?q=NUT", {{"X-Forwarded-For", "198.51.100.9"}}).status, 429);
  EXPECT_FALSE(srv.log_contains("Device [203.0.113."));
  EXPECT_TRUE(srv.log_contains("Device [127.0.0.1]"));
}

}  // namespace
}  // namespace kv::test::webstore
