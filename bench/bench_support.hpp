#pragma once
// Benchmark support, header-only: the real server in-process over a copy of a data set,
// a keep-alive HTTP client over one socket, bare SQL through sqlite3 beside it, and a
// median/percentile timer.
#include "common/config.hpp"
#include "server/server.hpp"
#include "store/db.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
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

struct Reply {
  int status = 0;
  std::string body;
};

// One keep-alive HTTP/1.1 connection to 127.0.0.1.
class HttpClient {
 public:
  explicit HttpClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~HttpClient() { ::close(fd_); }
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Reply request(std::string_view method, std::string_view target, std::string_view body = {},
                std::string_view extra_headers = {}) {
    std::string out;
    out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    out.append(extra_headers);  // whole lines, each ending in CRLF
    if (!body.empty() || method == "POST") {
      out.append("Content-Type: application/json\r\nContent-Length: ")
          .append(std::to_string(body.size()))
          .append("\r\n");
    }
    out.append("\r\n").append(body);
    for (std::size_t sent = 0; sent < out.size();) {
      const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
    return read_reply();
  }
  Reply get(std::string_view target) { return request("GET", target); }

 private:
  // Reads until `buf_` holds at least `n` bytes.
  void fill(std::size_t n) {
    char chunk[65536];
    while (buf_.size() < n) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) throw std::runtime_error("connection closed");
      buf_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  std::size_t find_in_buffer(std::string_view what, std::size_t from = 0) {
    for (;;) {
      const std::size_t at = buf_.find(what, from);
      if (at != std::string::npos) return at;
      fill(buf_.size() + 1);
    }
  }
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  Reply read_reply() {
    const std::size_t end = find_in_buffer("\r\n\r\n");
    const std::string head = lower(buf_.substr(0, end));
    buf_.erase(0, end + 4);
    Reply r;
    r.status = std::stoi(head.substr(9, 3));
    if (const auto cl = head.find("content-length:"); cl != std::string::npos) {
      const std::size_t n = std::stoul(head.substr(cl + 15));
      fill(n);
      r.body = buf_.substr(0, n);
      buf_.erase(0, n);
    } else if (head.find("transfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        const std::size_t line = find_in_buffer("\r\n");
        const std::size_t n = std::stoul(buf_.substr(0, line), nullptr, 16);
        fill(line + 2 + n + 2);
        r.body.append(buf_, line + 2, n);
        buf_.erase(0, line + 2 + n + 2);
        if (n == 0) break;
      }
    }
    return r;
  }

  int fd_ = -1;
  std::string buf_;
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
inline void expect_ok(const Reply& r, std::string_view what) {
  if (r.status != 200 || r.body == "[]") {
    std::fprintf(stderr, "%s: status %d %s\n", std::string(what).c_str(), r.status,
                 r.body.substr(0, 200).c_str());
    std::exit(1);
  }
}

// Bare SQL through a connection of its own, with the server's two pragmas.
class BareDb {
 public:
  explicit BareDb(const std::string& path, bool read_only = false) {
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(db_, 5000);
    if (!read_only) sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  }
  ~BareDb() { sqlite3_close_v2(db_); }
  BareDb(const BareDb&) = delete;
  BareDb& operator=(const BareDb&) = delete;

  // Prepares, binds the texts and steps through every row reading each column, as a
  // handler would; returns the row count.
  int run(const std::string& sql, const std::vector<std::string>& args = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db_));
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].data(),
                        static_cast<int>(args[i].size()), SQLITE_TRANSIENT);
    }
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_text(st, c);
      ++rows;
    }
    sqlite3_finalize(st);
    return rows;
  }
  // The same for one of the server's statements, its arguments bound as they are.
  int run(const store::Statement& st) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db_));
    }
    for (std::size_t i = 0; i < st.params.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      const store::Param& p = st.params[i];
      if (const auto* t = std::get_if<std::string>(&p))
        sqlite3_bind_text(s, n, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
      else if (const auto* d = std::get_if<double>(&p))
        sqlite3_bind_double(s, n, *d);
      else if (const auto* v = std::get_if<std::int64_t>(&p))
        sqlite3_bind_int64(s, n, *v);
    }
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) sqlite3_column_text(s, c);
      ++rows;
    }
    sqlite3_finalize(s);
    return rows;
  }
  // The first column of the first row as text, or "".
  std::string scalar(const std::string& sql) {
    std::vector<std::string> rows = column(sql);
    return rows.empty() ? std::string() : rows.front();
  }
  // The first column of every row as text.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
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
