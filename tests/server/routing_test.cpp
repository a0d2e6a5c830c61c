// The route table as a browser meets it: page routes, redirects, the two static trees
// and the activity line of every request.
#include "server/app.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace kv::test {
namespace {

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(server.web_root() + "/facet.html", "FACET PAGE");
    write_file(server.web_root() + "/menu.html", "MENU PAGE");
    write_file(server.web_root() + "/name.html", "NAME PAGE");
    write_file(server.web_root() + "/Facet", "FILE NAMED Facet");
    write_file(server.root() + "/PRG/MANUALS/a/b.pdf", "%PDF manual");
  }
  TestServer server;
};

TEST_F(RoutingTest, PageRoutesServeTheirFileUnderFourForms) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/facet", 200, "FACET PAGE"},
      {"/FACET", 200, "FACET PAGE"},
      {"/facet.html", 200, "FACET PAGE"},
      {"/FACET.HTML", 200, "FACET PAGE"},
      {"/main", 200, "MENU PAGE"},
      {"/MAIN.HTML", 200, "MENU PAGE"},
      {"/customer", 200, "NAME PAGE"},
      // Not page routes: the working directory's file server answers.
      {"/Facet", 200, "FILE NAMED Facet"},
      {"/Facet.html", 404, "404 page not found\n"},
      {"/facet.HTML", 404, "404 page not found\n"},
      // A page whose file is missing.
      {"/psi", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResponse r = server.get(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  const HttpResponse page = server.get("/facet");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Cache-Control"), "");  // page routes add no cache headers
}

// The menu the pages draw comes from the page table: every page on it once, under its
// group, each link a page route; the menu itself is not on it.
TEST_F(RoutingTest, TheMenuModuleLinksEveryPageOfTheTable) {
  const HttpResponse r = server.get("/kit/pages.mjs");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache, no-store, must-revalidate");
  constexpr std::string_view kHead = "export const PAGES = ";
  const auto at = r.body.find(kHead);
  ASSERT_NE(at, std::string::npos) << r.body;
  ASSERT_TRUE(r.body.ends_with(";\n"));
  const std::string list = r.body.substr(at + kHead.size(), r.body.size() - at - kHead.size() - 2);
  std::multiset<std::string> linked;
  const boost::json::value menu = boost::json::parse(list);
  for (const auto& group : menu.as_array()) {
    EXPECT_FALSE(group.at(0).as_string().empty());
    for (const auto& link : group.at(1).as_array()) {
      EXPECT_FALSE(link.at(1).as_string().empty()) << link;
      linked.insert(std::string(link.at(0).as_string()));
    }
  }
  const std::multiset<std::string> pages = {
      "/facet", "/name", "/customer", "/part", "/inf",   "/psi",       "/ije", "/pso",
      "/pop",   "/pi",   "/pad",      "/bin",  "/ipo",   "/fin",       "/dfs", "/arbal",
      "/ich",   "/xbu",  "/invrep",   "/csr",  "/dcr",   "/bf",        "/pd",  "/psa",
      "/fmp",   "/web",  "/webupd",   "/pdr",  "/audit", "/statement", "/pay", "/drawer"};
  EXPECT_EQ(linked, pages);
  for (const std::string& page : pages) {
    // A page route: its missing file answers 404 from the page, not the file tree, which
    // would add its no-cache headers.
    EXPECT_EQ(server.get(page).header("Cache-Control"), "") << page;
  }
}

TEST_F(RoutingTest, PageRouteAnswersAnyMethod) {
  const HttpResponse r = server.post("/facet", R"({"anything": 1})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "FACET PAGE");
}

TEST_F(RoutingTest, UncleanPathsAndManualsAreRedirected) {
  const std::pair<const char*, const char*> cases[] = {
      {"//facet", "/facet"},
      {"/a/../facet?x=1&y=%20", "/facet?x=1&y=%20"},  // the query is kept as sent
      {"/./api//cntrl", "/api/cntrl"},
      {"/manuals", "/manuals/"},
      {"/manuals?q=1", "/manuals/?q=1"},
      {"//manuals?q=1", "/manuals/?q=1"},  // one hop, not two
      {"/%2e%2e/etc/passwd", "/etc/passwd"},
  };
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(from);
    const HttpResponse r = server.get(from);
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.header("Location"), to);
  }
}

TEST_F(RoutingTest, NoCacheHeadersOnlyOnTheWorkingDirectoryTree) {
  const HttpResponse manual = server.get("/manuals/a/b.pdf");
  EXPECT_EQ(manual.status, 200);
  EXPECT_EQ(manual.body, "%PDF manual");
  EXPECT_EQ(manual.header("Content-Type"), "application/pdf");
  EXPECT_EQ(manual.header("Cache-Control"), "");

  for (const char* path : {"/Facet", "/missing.js"}) {
    const HttpResponse r = server.get(path);
    EXPECT_EQ(r.header("Cache-Control"), "no-cache, no-store, must-revalidate") << path;
    EXPECT_EQ(r.header("Pragma"), "no-cache") << path;
    EXPECT_EQ(r.header("Expires"), "0") << path;
  }
}

TEST_F(RoutingTest, TrailingSlashApiPathReachesTheFileServer) {
  const HttpResponse r = server.get("/api/cntrl/");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache, no-store, must-revalidate");
}

TEST_F(RoutingTest, EveryRequestIsLoggedAsSent) {
  server.get("/api/scandb?part_number=A%201&x=y");
  server.post("/facet", "");
  server.get("/nothing/here");
  server.get("//facet");
  EXPECT_TRUE(server.log_contains(
      ">> SYSTEM ACTIVITY: Device [127.0.0.1] executed [GET] /api/scandb?part_number=A%201&x=y"));
  EXPECT_TRUE(server.log_contains(">> SYSTEM ACTIVITY: Device [127.0.0.1] executed [POST] /facet"));
  EXPECT_TRUE(
      server.log_contains(">> SYSTEM ACTIVITY: Device [127.0.0.1] executed [GET] /nothing/here"));
  EXPECT_TRUE(server.log_contains(">> SYSTEM ACTIVITY: Device [127.0.0.1] executed [GET] //facet"));
}

// A target longer than any page or call needs is logged cut to 2 KB, its length after it.
TEST_F(RoutingTest, ALongTargetIsLoggedCut) {
  const std::string target = "/facet?q=" + std::string(70000, 'x');
  EXPECT_EQ(server.get(target).status, 200);
  const std::string logged = ">> SYSTEM ACTIVITY: Device [127.0.0.1] executed [GET] " +
                             target.substr(0, 2048) + "... (70009 bytes)";
  int lines = 0;
  for (const std::string& line : server.log_lines()) {
    if (line.find("executed [GET] /facet?q=") == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(line, logged);
  }
  EXPECT_EQ(lines, 1);
}

TEST_F(RoutingTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  // Two requests in one write: both answered in order on the same connection.
  const auto replies = server.raw_all(
      "GET /facet HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /main HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
      "GET /menu HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].body, "FACET PAGE");
  EXPECT_EQ(replies[1].body, "MENU PAGE");
  EXPECT_EQ(replies[2].body, "MENU PAGE");
}

// The application alone, without a socket, over a fresh data root in `dir`.
std::unique_ptr<server::App> start_app(const TempDir& dir) {
  std::filesystem::create_directories(dir.path() + "/root/PRM");
  ServerConfig config;
  config.root = dir.path() + "/root";
  config.web_root = dir.path();
  return server::App::start(config);
}

// The route entry decides where its handler runs: the public web store on its own pool, the
// counter's web-order routes (a write among them) with the counter's, reports and searches
// that may scan on theirs, files and redirects on the connection's own thread.
TEST(Pools, EachRouteRunsWhereItsEntrySays) {
  TempDir dir;
  auto app = start_app(dir);
  ASSERT_TRUE(app);
  struct Case {
    const char* path;
    http::Pool pool;
  };
  const Case cases[] = {
      {"/api/web/inventory", http::Pool::Web},
      {"/api/web/login", http::Pool::Web},
      {"/api/web/customer/history", http::Pool::Web},
      {"/api/web/customer/invoice", http::Pool::Web},
      {"/api/web/checkout", http::Pool::Web},
      {"/api/web/tax-rate", http::Pool::Web},
      {"/api/web/search", http::Pool::Web},
      {"/api/web/orders", http::Pool::Counter},
      {"/api/web/orders/cancel", http::Pool::Counter},
      {"/api/part", http::Pool::Lookup},
      {"/api/invoice/psi", http::Pool::Counter},
      {"/api/system/xbu_backup", http::Pool::Counter},
      // Reads that may scan a table queue on their own small pool.
      {"/api/journal/search", http::Pool::Scan},
      {"/api/reports/daily", http::Pool::Scan},
      {"/api/dfs-report", http::Pool::Scan},
      {"/api/reports/part_desc", http::Pool::Scan},
      {"/api/psi/customer_search", http::Pool::Scan},
      {"/api/reports/pad", http::Pool::Scan},
      {"/api/customer", http::Pool::Counter},
      {"/api/journal/details", http::Pool::Counter},
      {"/psi", http::Pool::Inline},
      {"/web", http::Pool::Inline},
      {"/", http::Pool::Inline},
      {"/kv.js", http::Pool::Inline},
      {"/manuals/a.pdf", http::Pool::Inline},
      {"/api/no-such-route", http::Pool::Inline},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.method = "GET";
    req.path = c.path;
    const http::Route* route = app->route(req);
    EXPECT_EQ(route != nullptr ? route->pool : http::Pool::Inline, c.pool) << c.path;
  }
}

// A route that serves some methods only answers every other with the reply it declares,
// before anything else of it runs: no operator login asked for, nothing read or written.
TEST(Methods, EachRouteAnswersAWrongMethodWithItsOwnReply) {
  constexpr const char* kJson = "application/json";
  constexpr const char* kText = "text/plain; charset=utf-8";
  constexpr const char* kNotAllowed = "{\"error\": \"Method not allowed\"}\n";
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* content_type;
    const char* body;
  };
  const Case cases[] = {
      {"PUT", "/api/cntrl", 200, kJson, ""},
      {"GET", "/api/login", 200, kJson, ""},
      {"DELETE", "/api/bf/init-ytd", 405, kText, "METHOD NOT ALLOWED\n"},
      {"PUT", "/api/customer", 200, kJson, ""},
      {"PATCH", "/api/part", 200, kJson, ""},
      {"GET", "/api/pd/submit", 405, kText, kNotAllowed},
      {"GET", "/api/pd/update", 200, kJson, ""},
      {"POST", "/api/pd/delete", 200, kJson, ""},
      {"GET", "/api/order/submit", 405, kText, kNotAllowed},
      {"PUT", "/api/inventory/receive", 405, kText, kNotAllowed},
      {"POST", "/api/orders", 405, kText, kNotAllowed},
      {"GET", "/api/pi", 405, kText, "{\"error\": \"Invalid method\"}\n"},
      {"POST", "/api/financial-report", 405, kText, "METHOD NOT ALLOWED\n"},
      {"OPTIONS", "/api/invoice/psi", 405, kText, kNotAllowed},
      {"GET", "/api/web/checkout", 405, kText, kNotAllowed},
      {"GET", "/api/web/orders/cancel", 405, kText, kNotAllowed},
      {"POST", "/api/audit", 405, kText, kNotAllowed},
      {"GET", "/api/invoice/void", 405, kText, kNotAllowed},
      {"PUT", "/api/returns", 405, kText, kNotAllowed},
      {"PUT", "/api/clerks", 405, kText, kNotAllowed},
      {"GET", "/api/clerks/update", 405, kText, kNotAllowed},
      {"GET", "/api/clerks/unlock", 405, kText, kNotAllowed},
      {"POST", "/api/clerks/me", 405, kText, kNotAllowed},
      {"DELETE", "/api/payments", 405, kText, kNotAllowed},
      {"POST", "/api/drawer", 405, kText, kNotAllowed},
      {"GET", "/api/drawer/close", 405, kText, kNotAllowed},
      {"POST", "/api/drawer/closes", 405, kText, kNotAllowed},
      {"POST", "/api/reports/tenders", 405, kText, kNotAllowed},
      {"POST", "/api/invoice/tenders", 405, kText, kNotAllowed},
  };
  // The table holds every route that limits its methods, with a method it refuses.
  {
    TempDir dir;
    auto app = start_app(dir);
    ASSERT_TRUE(app);
    std::size_t limited = 0;
    for (const auto& [path, route] : app->routes().routes()) {
      if (route.methods.empty()) continue;
      ++limited;
      auto c = std::find_if(std::begin(cases), std::end(cases),
                            [&](const Case& k) { return k.path == path; });
      ASSERT_NE(c, std::end(cases)) << path << " limits its methods but is not in the table";
      EXPECT_FALSE(route.serves(c->method)) << path;
    }
    EXPECT_EQ(limited, std::size(cases));
  }

  TestServerOptions options;
  options.operator_id = "KELVANE";
  options.operator_password = "Mower-42";
  options.operator_sessions_required = true;
  TestServer server(options);
  const std::string before = server.db().scalar("SELECT COUNT(*) FROM sales_history").value_or("?");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const HttpResponse r = server.request(c.method, c.path, R"({"part_number":"P1"})");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), c.content_type);
    EXPECT_EQ(r.body, c.body);
    // The shop's page may sit on another host: its refusals carry the CORS header too.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"),
              std::string(c.path) == "/api/web/checkout" ? "*" : "");
  }
  EXPECT_EQ(server.db().scalar("SELECT COUNT(*) FROM sales_history").value_or("?"), before);
  EXPECT_FALSE(server.log_contains(">> OPERATOR"));
}

}  // namespace
}  // namespace kv::test
