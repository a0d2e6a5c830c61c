// The static file servers: what they refuse, and the conditional and range requests
// browsers send.
#include "server/static_files.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace kv::test {
namespace {

namespace fs = std::filesystem;

TEST(StaticFiles, RefusesDotfilesEscapesAndTheDataRoot) {
  TestServerOptions options;
  options.root_inside_web_root = true;  // WEB/D3 holds the database
  TestServer server(options);
  const std::string web = server.web_root();
  const TempDir outside;
  write_file(web + "/index.html", "INDEX");
  write_file(web + "/.env", "SECRET=1");
  write_file(web + "/.git/config", "[core]");
  write_file(web + "/css/site.css", "body{}");
  write_file(outside.path() + "/passwd", "root:x");
  fs::create_symlink(outside.path() + "/passwd", web + "/link-out");
  fs::create_symlink(outside.path(), web + "/dir-out");
  fs::create_symlink(web + "/css/site.css", web + "/link-in");
  write_file(server.root() + "/PRG/MANUALS/m.pdf", "%PDF");
  // A copy of a data root someone left in the web tree (a backup with a relative target
  // before such targets were refused), and a link to one.
  write_file(web + "/E:\\D3BACKUP/PRM/KELVANE.db", "SQLite format 3");
  write_file(web + "/E:\\D3BACKUP/PRG/MANUALS/m.pdf", "%PDF");
  write_file(web + "/E:\\D3BACKUP/notes.txt", "notes");
  write_file(outside.path() + "/BK/PRM/KELVANE.db", "SQLite format 3");
  fs::create_symlink(outside.path() + "/BK", web + "/bk-link");

  struct Case {
    const char* path;
    int status;
  };
  const Case cases[] = {
      {"/", 200},  // a directory serves its index.html
      {"/index.html", 200},
      {"/css/site.css", 200},
      {"/link-in", 200},  // a link that stays inside is fine
      {"/css", 301},      // directories are entered with their slash
      {"/css/", 404},     // and never listed
      {"/.env", 404},
      {"/.git/config", 404},
      {"/css/.hidden", 404},
      {"/link-out", 404},
      {"/dir-out/passwd", 404},
      {"/D3/PRM/KELVANE.db", 404},
      {"/D3/PRG/MANUALS/m.pdf", 404},
      {"/D3/", 404},
      {"/E:%5CD3BACKUP/PRM/KELVANE.db", 404},
      {"/E:%5CD3BACKUP/PRG/MANUALS/m.pdf", 404},
      {"/E:%5CD3BACKUP/notes.txt", 404},
      {"/bk-link/PRM/KELVANE.db", 404},
      {"/%2e%2e/x", 301},  // cleaned first; the clean path is then refused or served
      {"/a%00b", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(server.get(c.path).status, c.status);
  }
  EXPECT_EQ(server.get("/css").header("Location"), "/css/");
  EXPECT_EQ(server.get("/").body, "INDEX");
  EXPECT_EQ(server.get("/css/site.css").header("Content-Type"), "text/css; charset=utf-8");
  // The manuals tree lies under the data root and is served all the same.
  EXPECT_EQ(server.get("/manuals/m.pdf").body, "%PDF");
  EXPECT_EQ(server.get("/manuals/../PRM/KELVANE.db").status, 301);
  EXPECT_EQ(server.get("/manuals/.x").status, 404);
}

// A SQLite database is never served, whatever its name or folder (a copy a store leaves
// in the web tree holds every customer and web PIN), nor the files SQLite keeps beside
// one; a file that merely starts with the same words is.
TEST(StaticFiles, NeverServesADatabaseFile) {
  TestServer server;
  const std::string web = server.web_root();
  const std::string manuals = server.root() + "/PRG/MANUALS";
  const auto copy_db = [&](const std::string& to) {
    std::filesystem::create_directories(fs::path(to).parent_path());
    fs::copy_file(server.db_path(), to);
  };
  server.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  copy_db(web + "/KELVANE.db.bak");
  copy_db(web + "/old/KELVANE.db");
  copy_db(web + "/report.pdf");
  copy_db(web + "/menu.html");  // a page route's file
  copy_db(manuals + "/copy.pdf");
  write_file(web + "/KELVANE.db-wal", "log");
  write_file(web + "/KELVANE.db-shm", "index");
  write_file(web + "/KELVANE.db-journal", "journal");
  write_file(web + "/notes.txt", "SQLite format 3 is the header of a database file");
  write_file(web + "/tiny.txt", "SQL");

  struct Case {
    const char* path;
    int status;
  };
  const Case cases[] = {
      {"/KELVANE.db.bak", 404}, {"/old/KELVANE.db", 404},     {"/report.pdf", 404},
      {"/menu", 404},           {"/manuals/copy.pdf", 404},   {"/KELVANE.db-wal", 404},
      {"/KELVANE.db-shm", 404}, {"/KELVANE.db-journal", 404}, {"/notes.txt", 200},
      {"/tiny.txt", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const char* method : {"GET", "HEAD"}) {
      const HttpResponse r = server.request(method, c.path);
      EXPECT_EQ(r.status, c.status) << method;
      if (c.status == 404 && std::string_view(method) == "GET") {
        EXPECT_EQ(r.body, "404 page not found\n");
      }
    }
    EXPECT_EQ(server.get(c.path, {{"Range", "bytes=0-15"}}).status, c.status == 404 ? 404 : 206);
  }
}

class ConditionalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = server.web_root() + "/data.txt";
    write_file(path, "0123456789");
    // A fixed modification time, so the dates below are known.
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds{std::chrono::seconds{1700000000}}));
    modified = server::http_date(1700000000);
  }
  TestServer server;
  std::string path;
  std::string modified;
};

TEST_F(ConditionalTest, IfModifiedSince) {
  const HttpResponse full = server.get("/data.txt");
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.header("Last-Modified"), modified);
  EXPECT_EQ(full.header("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");

  const HttpResponse same = server.get("/data.txt", {{"If-Modified-Since", modified}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  const HttpResponse older =
      server.get("/data.txt", {{"If-Modified-Since", server::http_date(1600000000)}});
  EXPECT_EQ(older.status, 200);
  EXPECT_EQ(older.body, "0123456789");
  // A date that cannot be read is ignored.
  EXPECT_EQ(server.get("/data.txt", {{"If-Modified-Since", "yesterday"}}).status, 200);
  // Page routes answer the same way.
  write_file(server.web_root() + "/menu.html", "MENU");
  const std::string page_date = server.get("/menu").header("Last-Modified");
  EXPECT_EQ(server.get("/MENU", {{"If-Modified-Since", page_date}}).status, 304);
}

TEST_F(ConditionalTest, Ranges) {
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  };
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      {"bytes=10-", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=3-1", 416, "invalid range\n", ""},
      {"lines=1-2", 416, "invalid range\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const HttpResponse r = server.get("/data.txt", {{"Range", c.range}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Range"), c.content_range);
  }
  EXPECT_EQ(server.get("/data.txt").header("Accept-Ranges"), "bytes");

  // If-Range: the range applies only to the version the client holds.
  EXPECT_EQ(server.get("/data.txt", {{"Range", "bytes=0-1"}, {"If-Range", modified}}).status, 206);
  const HttpResponse changed = server.get(
      "/data.txt", {{"Range", "bytes=0-1"}, {"If-Range", server::http_date(1600000000)}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, "0123456789");
}

TEST_F(ConditionalTest, HeadGivesTheLengthWithoutTheBody) {
  const HttpResponse r = server.request("HEAD", "/data.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_EQ(r.body, "");
}

TEST(HttpDates, ParseTheThreeForms) {
  for (const char* text : {"Tue, 14 Nov 2023 22:13:20 GMT", "Tuesday, 14-Nov-23 22:13:20 GMT",
                           "Tue Nov 14 22:13:20 2023"}) {
    EXPECT_EQ(server::parse_http_date(text), std::time_t{1700000000}) << text;
  }
  EXPECT_FALSE(server::parse_http_date("14 Nov 2023"));
}

}  // namespace
}  // namespace kv::test
