// The route table as a browser meets it: page routes, redirects, the two static trees
// and the activity line of every request.
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kv::test {
namespace {

void write_file(const std::string& path, std::string_view text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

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

TEST_F(RoutingTest, PageRouteAnswersAnyMethod) {
  const HttpResponse r = server.post("/facet", R"({"anything": 1})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "FACET PAGE");
}

}  // namespace
}  // namespace kv::test
