#pragma once
// The real server, started in-process on an ephemeral port over a fresh temporary data
// root, a small HTTP client that talks to it over a socket, and direct access to the
// database file for checking rows.
#include "common/config.hpp"
#include "http/router.hpp"
#include "store/db.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;
  std::string header(std::string_view name) const;  // case-insensitive; empty if absent
};

// One SQLite connection of the test itself (not the server's pool).
class TestDb {
 public:
  explicit TestDb(const std::string& path);
  ~TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;
  // Runs statements; fails the test on an error.
  void exec(std::string_view sql);
  // Every row, every column as text (nullopt for NULL).
  std::vector<std::vector<std::optional<std::string>>> rows(std::string_view sql);
  // The first column of the first row; nullopt for NULL or no row.
  std::optional<std::string> scalar(std::string_view sql);
  // Runs one of the server's statements with its arguments bound, reading every column of
  // every row as a handler would; the row count.
  std::size_t run(const store::Statement& st);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes a file, creating its directories (pages and manuals of a test).
void write_file(const std::string& path, std::string_view text);

// Captures the process log: standard error goes to a file while the object lives.
class LogCapture {
 public:
  LogCapture();
  // Restores standard error; replays the captured lines there when the test failed.
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // The lines so far, without their "YYYY/MM/DD HH:MM:SS " prefix.
  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;

 private:
  TempDir dir_;
  std::string file_;
  int saved_stderr_ = -1;
};

struct TestServerOptions {
  // Runs on the database file before the server starts (takeover fixtures).
  std::function<void(TestDb&)> seed;
  // Environment-only settings; tests give them explicitly.
  std::optional<std::string> operator_id;
  std::optional<std::string> operator_password;
  std::optional<std::string> default_web_pin;
  std::vector<std::string> trusted_networks;  // empty: the built-in default
  // With trusted proxies the test stands behind one: a request without its own
  // X-Forwarded-For carries "127.0.0.1", as the proxy would name the test's address.
  std::vector<std::string> trusted_proxies;
  std::vector<std::string> hosts;     // KELVANE_HOSTS
  bool web_sessions_required = true;  // the server's default
  bool operator_sessions_required = false;
  bool operator_sessions_waived = false;  // KELVANE_OPERATOR_SESSIONS=off given explicitly
  // Routes of the test's own, added after the system's.
  std::function<void(http::Router&)> extra_routes;
  // How long a request that may scan waits for a scan thread (zero: the server's own).
  std::chrono::milliseconds scan_wait{0};
  // Puts the data root inside the web root (as WEB_ROOT/D3).
  bool root_inside_web_root = false;
  // Serves this existing data root instead of a fresh one: a restart over the database
  // an earlier server left there.
  std::string root;
};

// Options whose seed runs on the database file before the server starts.
inline TestServerOptions seeded(std::function<void(TestDb&)> seed) {
  TestServerOptions options;
  options.seed = std::move(seed);
  return options;
}

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  const std::string& root() const;      // the temporary data root
  const std::string& web_root() const;  // a temporary web root (write pages into it)
  std::string db_path() const;

  HttpResponse request(std::string_view method, std::string_view target, std::string_view body = {},
                       const Headers& headers = {});
  HttpResponse get(std::string_view target, const Headers& headers = {});
  HttpResponse post(std::string_view target, std::string_view body, const Headers& headers = {});
  // Sends `bytes` as they are on a fresh connection and reads one reply.
  HttpResponse raw(std::string_view bytes);
  // Sends `bytes` (several requests, say) and reads every reply until the server closes,
  // interim (1xx) replies included.
  std::vector<HttpResponse> raw_all(std::string_view bytes);

  // A connection of the test's own to the server's database file.
  TestDb& db();
  // Log lines written since the server started (without their date prefix).
  std::vector<std::string> log_lines() const;
  bool log_contains(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The number of rows in `table`, as text ("?" when it cannot be read).
inline std::string row_count(TestServer& srv, const std::string& table) {
  return srv.db().scalar("SELECT COUNT(*) FROM " + table).value_or("?");
}

}  // namespace kv::test
