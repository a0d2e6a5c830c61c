// Counter routes serve only the trusted networks and refuse cross-site browser requests;
// pages, static files and public routes stay open.
#include "server/mux.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>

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
                       server::CounterGuard({*server::Network::parse("10.0.0.0/8")}, {"pos"}), {},
                       {});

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

std::string own_host_name() {
  std::array<char, 256> name{};
  ::gethostname(name.data(), name.size() - 1);
  return name.data();
}

// A page on evil.example whose name the attacker's DNS points at the store's server
// (DNS rebinding) is same-origin with every request it makes there: only the Host shows it.
TEST(Access, CounterRoutesAnswerOnlyAddressesAndKnownHostNames) {
  TestServerOptions options;
  options.hosts = {"pos.store.lan", " Till-2 "};
  TestServer server(options);
  write_file(server.web_root() + "/facet.html", "FACET");
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"127.0.0.1", 200},
      {"192.168.1.20:6060", 200},
      {"[::1]:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost", 200},
      {own_host_name() + ":" + port, 200},
      {"pos.store.lan:6060", 200},
      {"till-2", 200},
      {"", 200},  // no name to rebind: scripts that send an empty Host
      {"evil.example:" + port, 403},
      {"evil.example", 403},
      {"localhost.evil.example", 403},
      {"127.0.0.1.evil.example:" + port, 403},
      {"pos.store.lan.evil.example", 403},
      {"store.lan", 403},
      {"127.0.0.1%25evil", 403},
      {"[not-an-address]", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const HttpResponse read = server.get("/api/cntrl", {{"Host", c.host}});
    EXPECT_EQ(read.status, c.status);
    // The rebinding page posts with its own origin.
    const std::string value = c.status == 403 ? "REBOUND" : "ALLOWED";
    const HttpResponse write = server.post("/api/cntrl", R"({"company_name": ")" + value + "\"}",
                                           {{"Host", c.host}, {"Origin", "http://" + c.host}});
    if (c.status == 403) {
      EXPECT_EQ(read.body, "FORBIDDEN\n");
      EXPECT_EQ(write.status, 403);
    } else if (!c.host.empty()) {
      EXPECT_EQ(write.status, 200);
    }
    // Pages and the public web store stay open to every name.
    EXPECT_EQ(server.get("/facet", {{"Host", c.host}}).status, 200);
    EXPECT_NE(server.get("/api/web/inventory?q=X", {{"Host", c.host}}).status, 403);
  }
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM system_config WHERE value = 'REBOUND'"), "0");
  EXPECT_TRUE(server.log_contains(">> HOST REFUSED: [evil.example:" + port +
                                  "] from [127.0.0.1] is not an IP address, localhost, this "
                                  "machine's name or a name of KELVANE_HOSTS"));
}

// Without Origin and Sec-Fetch-Site (a plain GET from an older browser, say), the Referer
// still names the page a request came from.
TEST(Access, AForeignRefererAloneIsCrossSite) {
  TestServer server;
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string target =
      (std::filesystem::path(server.root()).parent_path() / "backup-target").string();
  const HttpResponse backup =
      server.get("/api/system/xbu_backup?path=" + target, {{"Referer", "http://evil.example/x"}});
  EXPECT_EQ(backup.status, 403);
  EXPECT_EQ(backup.body, "FORBIDDEN\n");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(server.get("/api/cntrl", {{"Referer", own + "/facet"}}).status, 200);
  EXPECT_EQ(server.get("/api/cntrl", {{"Referer", "http://evil.example/x"}}).status, 403);
}

// A trusted proxy must name its client: taking the proxy's own address instead would give
// whoever it forwards the proxy's place on the trusted networks and in the limiter.
TEST(Access, ATrustedProxyWithoutAReadableClientIsRefused) {
  TestServerOptions options;
  options.trusted_proxies = {"127.0.0.1"};
  TestServer server(options);
  write_file(server.web_root() + "/facet.html", "FACET");
  struct Case {
    const char* name;
    std::string forwarded;  // the X-Forwarded-For line, if any
    int status;
  };
  const Case cases[] = {
      {"a client on the store network", "X-Forwarded-For: 192.168.1.20\r\n", 200},
      {"a readable client left of the proxy", "X-Forwarded-For: 192.168.1.20, 127.0.0.1\r\n", 200},
      {"no header", "", 403},
      {"an empty header", "X-Forwarded-For: \r\n", 403},
      {"an unreadable hop", "X-Forwarded-For: unknown\r\n", 403},
      {"an unreadable hop where the client should be",
       "X-Forwarded-For: 192.168.1.20, garbage, 127.0.0.1\r\n", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"/api/cntrl", "/api/web/inventory?q=X", "/facet"}) {
      const HttpResponse r =
          server.raw(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.forwarded +
                     "Connection: close\r\n\r\n");
      EXPECT_EQ(r.status, c.status) << path;
    }
  }
  EXPECT_TRUE(server.log_contains(
      ">> FORWARDED CLIENT REFUSED: trusted proxy [127.0.0.1] named no readable "
      "X-Forwarded-For client"));
}

}  // namespace
}  // namespace kv::test
