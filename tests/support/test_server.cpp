/*
 * Runs the server in-process on its own thread for route tests, over a fresh temporary root, and
 * talks to it with raw HTTP over loopback. The constructor lays out the directories and lets an
 * optional seed callback fill the database before start. It then copies the options into
 * ServerConfig, redirects stderr into a LogCapture, and starts the server and its run thread. Each
 * request builds its bytes by hand and goes through the HTTP client on a fresh connection. Impl's
 * destructor stops the server and joins the thread first, then drops the database connection,
 * server and capture in that order.
 */
#include "test_server.hpp"

#include "common/text.hpp"
#include "http_client.hpp"
#include "server/server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kv::test {

namespace fs = std::filesystem;

void write_file(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  // Parent directories are made first; a failed write is not reported.
  std::ofstream(path, std::ios::binary) << text;
}

namespace {

// "2026/01/31 12:00:00 " at the start of a log line.
bool has_log_prefix(std::string_view line) {
  // Each d must be a digit; every other character must match exactly.
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

LogCapture::LogCapture() : file_(dir_.path() + "/stderr.log") {
  // O_APPEND makes every write from any thread land at the current end of the file.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + file_);
  // The real stderr is kept so the destructor can restore it. Until then, everything the process
  // writes to descriptor 2, test output included, goes to the file.
  saved_stderr_ = ::dup(2);
  ::dup2(fd, 2);
  ::close(fd);
}

LogCapture::~LogCapture() {
  ::dup2(saved_stderr_, 2);
  ::close(saved_stderr_);
  // The captured log is printed only for a failed test, and only after stderr is restored, so it
  // reaches the real stream.
  if (::testing::Test::HasFailure()) {
    const std::string text = read_file(file_);
    std::fprintf(stderr, "---- server log ----\n%s---- end of server log ----\n", text.c_str());
  }
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(file_));
  for (std::string line; std::getline(in, line);) {
    // 20 is the length of the timestamp shape, so tests match lines without their timestamps;
    // lines without one are kept whole.
    out.push_back(has_log_prefix(line) ? line.substr(20) : line);
  }
  return out;
}

bool LogCapture::contains(std::string_view text) const {
  for (const std::string& line : lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

struct TestServer::Impl {
  TempDir base;
  std::string root;
  std::string web_root;
  bool behind_proxy = false;
  std::unique_ptr<LogCapture> log;
  std::unique_ptr<server::Server> server;
  std::thread thread;
  std::unique_ptr<TestDb> db;

  ~Impl() {
    // stop comes before join so that run() can return on the thread. The test's own connection
    // goes before the server.
    if (server) server->stop();
    if (thread.joinable()) thread.join();
    db.reset();
    server.reset();  // closes the process's database handle
    log.reset();
  }
};

TestServer::TestServer(TestServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.web_root = s.base.path() + "/web";
  // An explicit root wins. Otherwise root_inside_web_root puts it at web/D3, and the default is
  // base/root.
  s.root = !options.root.empty()          ? options.root
           : options.root_inside_web_root ? s.web_root + "/D3"
                                          : s.base.path() + "/root";
  fs::create_directories(s.web_root);
  fs::create_directories(s.root + "/PRM");
  fs::create_directories(s.root + "/PRG/MANUALS");

  // The seed runs on its own connection, which closes at the end of this block, before the server
  // opens the file.
  if (options.seed) {
    TestDb seed_db(db_path());
    options.seed(seed_db);
  }

  ServerConfig config;
  config.port = 0;
  config.root = s.root;
  config.web_root = s.web_root;
  config.trusted_networks = options.trusted_networks;
  config.trusted_proxies = options.trusted_proxies;
  config.hosts = options.hosts;
  config.web_sessions_required = options.web_sessions_required;
  config.test_scan_wait = options.scan_wait;
  config.operator_sessions_required = options.operator_sessions_required;
  config.operator_sessions_waived = options.operator_sessions_waived;
  config.operator_id = options.operator_id;
  config.operator_password = options.operator_password;
  config.default_web_pin = options.default_web_pin;

  // With trusted proxies, request adds an X-Forwarded-For header unless the test gives one.
  s.behind_proxy = !options.trusted_proxies.empty();
  // The capture starts before the server is built, so its startup output lands in the log.
  s.log = std::make_unique<LogCapture>();
  s.server = std::make_unique<server::Server>(config, options.extra_routes);
  if (!s.server->start()) throw std::runtime_error("the test server did not start");
  s.thread = std::thread([srv = s.server.get()] { srv->run(); });
}

TestServer::~TestServer() = default;

int TestServer::port() const {
  return impl_->server->port();
}
const std::string& TestServer::root() const {
  return impl_->root;
}
const std::string& TestServer::web_root() const {
  return impl_->web_root;
}
std::string TestServer::db_path() const {
  return impl_->root + "/PRM/KELVANE.db";
}

HttpResponse TestServer::request(std::string_view method, std::string_view target,
                                 std::string_view body, const Headers& headers) {
  // Header names are compared case-insensitively, so a test's own header replaces the default
  // instead of adding a second one.
  auto given = [&](std::string_view name) {
    for (const auto& [key, value] : headers) {
      if (iequals(key, name)) return true;
    }
    return false;
  };
  std::string bytes;
  bytes.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  if (!given("Host")) bytes += "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  // Unless told otherwise, each request asks the server to close the connection after its reply.
  if (!given("Connection")) bytes += "Connection: close\r\n";
  if (impl_->behind_proxy && !given("X-Forwarded-For")) bytes += "X-Forwarded-For: 127.0.0.1\r\n";
  // A Content-Length is added for any body, and for every POST or PUT (0 when empty), unless the
  // test framed the body itself.
  if (!given("Content-Length") && !given("Transfer-Encoding") &&
      (!body.empty() || method == "POST" || method == "PUT"))
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [key, value] : headers)
    bytes.append(key).append(": ").append(value).append("\r\n");
  bytes.append("\r\n").append(body);
  return raw(bytes);
}

HttpResponse TestServer::get(std::string_view target, const Headers& headers) {
  return request("GET", target, {}, headers);
}

HttpResponse TestServer::post(std::string_view target, std::string_view body,
                              const Headers& headers) {
  return request("POST", target, body, headers);
}

HttpResponse TestServer::raw(std::string_view bytes) {
  return exchange(port(), bytes);
}

std::vector<HttpResponse> TestServer::raw_all(std::string_view bytes) {
  return exchange_all(port(), bytes);
}

TestDb& TestServer::db() {
  // Opened on first use and kept; Impl's destructor drops it before the server.
  if (!impl_->db) impl_->db = std::make_unique<TestDb>(db_path());
  return *impl_->db;
}

std::vector<std::string> TestServer::log_lines() const {
  return impl_->log->lines();
}

bool TestServer::log_contains(std::string_view text) const {
  return impl_->log->contains(text);
}

}  // namespace kv::test
