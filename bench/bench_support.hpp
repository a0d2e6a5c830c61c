#pragma once
// Benchmark support, header-only: the real server in-process over a copy of a data set,
// the tests' keep-alive HTTP client and database connection, and a median/percentile
// timer.
#include "common/config.hpp"
#include "server/server.hpp"
#include "store/db.hpp"
#include "support/http_client.hpp"
#include "support/test_server.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kv::bench {

namespace fs = std::filesystem;

// A fresh data root under /tmp whose PRM/KELVANE.db is a copy of `dataset`; removed with
// everything in it when the object goes. A server writes to its file (indexes, columns),
// so every run starts from its own copy, and no stale -wal/-shm may lie beside it.
class DataRoot {
 public:
  explicit DataRoot(const std::string& dataset) {
    std::string pattern = (fs::temp_directory_path() / "kv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::create_directories(path_ + "/PRM");
    fs::create_directories(path_ + "/PRG/MANUALS");
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(db_path() + suffix);
    fs::copy_file(dataset, db_path(), fs::copy_options::overwrite_existing);
  }
  ~DataRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  DataRoot(const DataRoot&) = delete;
  DataRoot& operator=(const DataRoot&) = delete;
  const std::string& path() const { return path_; }
  std::string db_path() const { return path_ + "/PRM/KELVANE.db"; }

 private:
  std::string path_;
};

// Sends standard error (the server's log: one line per request) to a file while alive.
class QuietLog {
 public:
  explicit QuietLog(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + file);
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~QuietLog() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  int saved_ = -1;
};

// kv::server::Server started in-process on an ephemeral port over `root`.
class BenchServer {
 public:
  explicit BenchServer(const std::string& root,
                       const std::function<void(ServerConfig&)>& tune = {}) {
    ServerConfig config;
    config.port = 0;
    config.root = root;
    config.web_root = root;
    if (tune) tune(config);
    server_ = std::make_unique<server::Server>(config);
    if (!server_->start()) throw std::runtime_error("the server did not start");
    thread_ = std::thread([s = server_.get()] { s->run(); });
  }
  ~BenchServer() {
    server_->stop();
    thread_.join();
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;
  int port() const { return server_->port(); }

 private:
  std::unique_ptr<server::Server> server_;
  std::thread thread_;
};

// A query parameter value, percent-encoded (unreserved characters kept).
inline std::string url_encode(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Ends the run unless the reply is a success: a figure timed over error replies or failed
// listings (the bare "[]") would measure nothing.
inline void expect_ok(const test::HttpResponse& r, std::string_view what) {
  if (r.status != 200 || r.body == "[]") {
    std::fprintf(stderr, "%s: status %d %s\n", std::string(what).c_str(), r.status,
                 r.body.substr(0, 200).c_str());
    std::exit(1);
  }
}

// Bare SQL through the test's own connection to the file.
class BareDb : public test::TestDb {
 public:
  using TestDb::run;
  using TestDb::TestDb;
  std::size_t run(std::string sql, store::Params args = {}) {
    return TestDb::run({std::move(sql), std::move(args)});
  }
  // The first column of the first row as text, or "".
  std::string scalar(std::string_view sql) { return TestDb::scalar(sql).value_or(""); }
  // The first column of every row as text.
  std::vector<std::string> column(std::string_view sql) {
    std::vector<std::string> out;
    for (auto& row : rows(sql)) out.push_back(row.empty() ? "" : row.front().value_or(""));
    return out;
  }
};

// Wall-clock samples in milliseconds.
class Samples {
 public:
  template <class F>
  void time(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ms_.push_back(took.count());
  }
  // The processor time `f` takes on this thread, leaving out waits.
  template <class F>
  void time_cpu(F&& f) {
    const double start = thread_cpu_ms();
    f();
    ms_.push_back(thread_cpu_ms() - start);
  }
  void add(double ms) { ms_.push_back(ms); }
  // The p-th percentile (0..100) by nearest rank.
  double percentile(double p) const {
    if (ms_.empty()) return 0;
    std::vector<double> v = ms_;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(rank, v.size() - 1)];
  }
  double median() const { return percentile(50); }
  std::size_t size() const { return ms_.size(); }

 private:
  static double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  std::vector<double> ms_;
};

// Runs `f` on each input in turn, cycling, `warmup` times untimed and then `n` timed.
template <class In, class F>
Samples measure(const std::vector<In>& inputs, int warmup, int n, F&& f) {
  Samples s;
  for (int i = 0; i < warmup; ++i) f(inputs[static_cast<std::size_t>(i) % inputs.size()]);
  for (int i = 0; i < n; ++i) {
    const In& in = inputs[static_cast<std::size_t>(i) % inputs.size()];
    s.time([&] { f(in); });
  }
  return s;
}

inline void print_row(std::string_view what, const Samples& s, double target_ms = 0) {
  std::printf(
      "  %-44s median %8.3f ms   p90 %8.3f ms   (n=%zu)%s\n", std::string(what).c_str(), s.median(),
      s.percentile(90), s.size(),
      target_ms > 0 ? (s.median() <= target_ms ? "   target met" : "   TARGET MISSED") : "");
}

}  // namespace kv::bench
