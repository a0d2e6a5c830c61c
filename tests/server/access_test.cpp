// Counter routes serve only the trusted networks and refuse cross-site browser requests;
// pages, static files and public routes stay open.
#include "server/mux.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(Access, UntrustedClientsReachOnlyPagesAndFiles) {
  TestServerOptions options;
  options.trusted_networks = {"10.0.0.0/8"};  // the test's own 127.0.0.1 is outside
  TestServer server(options);
  write_file(server.web_root() + "/facet.html", "FACET");

  for (const char* path : {"/api/cntrl", "/api/scandb", "/api/login"}) {
    const HttpResponse r = server.post(path, "{}");
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.body, "FORBIDDEN\n") << path;
  }
  EXPECT_EQ(server.get("/facet").status, 200);
  EXPECT_EQ(server.get("/missing.css").status, 404);
  EXPECT_EQ(server.get("/manuals/x.pdf").status, 404);
  // Refused requests are logged like any other.
  EXPECT_TRUE(
      server.log_contains(">> SYSTEM ACTIVITY: Device [127.0.0.1] executed [POST] /api/cntrl"));
}

TEST(Access, CrossSiteBrowserRequestsAreRefused) {
  TestServer server;
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    Headers headers;
    int status;
  };
  const Case cases[] = {
      {{}, 200},
      {{{"Origin", own}}, 200},
      {{{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Sec-Fetch-Site", "cross-site"}}, 403},
  };
  for (const Case& c : cases) {
    const HttpResponse r = server.post("/api/cntrl", R"({"company_name": "X"})", c.headers);
    EXPECT_EQ(r.status, c.status) << (c.headers.empty() ? "" : c.headers.back().second);
    if (c.status == 403) {
      EXPECT_EQ(r.body, "FORBIDDEN\n");
    }
  }
  // Pages are open to every origin.
  EXPECT_NE(server.get("/facet", {{"Sec-Fetch-Site", "cross-site"}}).status, 403);
}

TEST(Access, TheRouteTableAppliesTheCheckByAccess) {
  http::Router routes;
  auto ok = [](const http::Request&) { return http::json_reply(json::SortedObject{{"ok", true}}); };
  routes.add("/api/counter", ok);
  routes.add("/api/web/public", ok, http::Access::Public);
  server::ServeMux mux(std::move(routes),
                       server::CounterGuard({*server::Network::parse("10.0.0.0/8")}), {}, {});

  http::Request req;
  req.method = "POST";
  req.remote_addr = "203.0.113.9:40000";
  req.headers = {{"Host", "pos:6060"}, {"Origin", "https://shop.example"}};
  req.path = "/api/counter";
  EXPECT_EQ(mux.serve(req).status, 403);
  req.path = "/api/web/public";
  EXPECT_EQ(mux.serve(req).status, 200);

  req.remote_addr = "10.1.2.3:40000";
  req.headers = {{"Host", "pos:6060"}};
  req.path = "/api/counter";
  EXPECT_EQ(mux.serve(req).status, 200);
  req.remote_addr = "[::ffff:10.1.2.3]:40000";
  EXPECT_EQ(mux.serve(req).status, 200);
}

}  // namespace
}  // namespace kv::test
