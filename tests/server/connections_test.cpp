// Connections under pressure: time limits that fire while requests are under way (run
// under the thread sanitizer by the tsan preset), and a client that holds more
// connections than the process has descriptors for.
#include "server/limits.hpp"
#include "server/server.hpp"
#include "support/server_process.hpp"
#include "support/socket.hpp"
#include "support/test_server.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One client connection that may carry many requests. Every wait is bounded, so a
// server that stops answering fails the test instead of hanging it.
class Client {
 public:
  enum class Outcome { Reply, Closed, TimedOut };

  Client(int port, std::chrono::milliseconds timeout) : socket_(port, {.timeout = timeout}) {}

  bool connected() const { return socket_.connected(); }
  bool send(std::string_view bytes) { return socket_.send_all(bytes); }

  // Reads one reply framed by Content-Length; `status` holds its status code.
  Outcome read_reply(int& status) {
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (auto fail = receive()) return *fail;
    }
    const std::string_view head(buffer_.data(), head_end);
    status = 0;
    if (head.size() > 12) std::from_chars(head.data() + 9, head.data() + 12, status);
    std::size_t length = 0;
    if (auto at = head.find("Content-Length: "); at != std::string_view::npos)
      std::from_chars(head.data() + at + 16, head.data() + head.size(), length);
    const std::size_t total = head_end + 4 + length;
    while (buffer_.size() < total) {
      if (auto fail = receive()) return *fail;
    }
    buffer_.erase(0, total);
    return Outcome::Reply;
  }

  // True when the server has closed its side by now.
  bool closed_by_server() { return socket_.closed_by_peer(); }

 private:
  std::optional<Outcome> receive() {
    switch (socket_.receive(buffer_)) {
      case Socket::Received::Data:
        return std::nullopt;
      case Socket::Received::TimedOut:
        return Outcome::TimedOut;
      case Socket::Received::Closed:
        break;
    }
    return Outcome::Closed;
  }

  Socket socket_;
  std::string buffer_;
};

// The server in-process with short client time limits and a few probe routes.
class QuickServer {
 public:
  QuickServer(std::chrono::milliseconds header_time, std::chrono::milliseconds idle_time) {
    std::filesystem::create_directories(dir_.path() + "/root/PRM");
    std::filesystem::create_directories(dir_.path() + "/root/PRG/MANUALS");
    ServerConfig config;
    config.port = 0;
    config.root = dir_.path() + "/root";
    config.web_root = dir_.path();
    config.test_header_time = header_time;
    config.test_idle_time = idle_time;
    server_ = std::make_unique<server::Server>(config, [](http::Router& r) {
      r.add("/slow", [](const http::Request&) {
        std::this_thread::sleep_for(2ms);
        return http::http_error(200, "slow");
      });
      r.add("/delayed", [](const http::Request&) {
        http::Response res = http::http_error(200, "delayed");
        res.delay = 3ms;
        return res;
      });
      r.add("/events", [](const http::Request&) {
        http::Response res;
        res.stream = [](http::EventStream& events) {
          for (int i = 0; i < 3 && events.send("data: tick\n\n"); ++i) {
            std::this_thread::sleep_for(1ms);
          }
        };
        return res;
      });
    });
    if (!server_->start()) throw std::runtime_error("the server did not start");
    thread_ = std::thread([this] { server_->run(); });
  }
  ~QuickServer() {
    server_->stop();
    thread_.join();
  }
  int port() const { return server_->port(); }

 private:
  TempDir dir_;
  LogCapture log_;
  std::unique_ptr<server::Server> server_;
  std::thread thread_;
};

// Many clients whose pauses straddle the idle and header limits, so the limits' timers
// fire on one I/O thread just as requests, replies and closes run on the other. Under
// the thread sanitizer any unsynchronised use of a connection fails the run.
TEST(Connections, TimeLimitsFiringWhileRequestsRun) {
  constexpr auto kHeaderTime = 60ms;
  constexpr auto kIdleTime = 40ms;
  QuickServer server(kHeaderTime, kIdleTime);
  std::atomic<int> replies{0}, cut{0}, silent{0};

  auto client_loop = [&](unsigned seed) {
    std::mt19937 rng(seed);
    auto around = [&](std::chrono::milliseconds limit) {
      return std::chrono::microseconds(
          std::uniform_int_distribution<long>(limit.count() * 700, limit.count() * 1300)(rng));
    };
    const std::string targets[] = {"/slow", "/delayed", "/events", "/no-such-file"};
    const auto end = Clock::now() + 2500ms;
    while (Clock::now() < end) {
      Client c(server.port(), 5s);
      if (!c.connected()) continue;
      for (int i = 0; i < 8 && Clock::now() < end; ++i) {
        const std::string& target = targets[rng() % 4];
        const std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        bool sent = true;
        switch (rng() % 4) {
          case 0:  // a pause about the idle limit before the next request
            std::this_thread::sleep_for(around(kIdleTime));
            sent = c.send(head + "\r\n");
            break;
          case 1:  // headers sent in two pieces, about the header limit apart
            sent = c.send(head);
            std::this_thread::sleep_for(around(kHeaderTime));
            sent = sent && c.send("\r\n");
            break;
          case 2:  // a body that pauses about the idle limit
            sent = c.send("POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nab");
            std::this_thread::sleep_for(around(kIdleTime));
            sent = sent && c.send("cd");
            break;
          default:  // two requests at once
            sent = c.send(head + "\r\n" + head + "\r\n");
            break;
        }
        int status = 0;
        const auto outcome = sent ? c.read_reply(status) : Client::Outcome::Closed;
        if (outcome != Client::Outcome::Reply) {
          ++(outcome == Client::Outcome::Closed ? cut : silent);
          break;
        }
        ++replies;
        if (target == "/events") break;  // a stream's end is the connection's end
      }
    }
  };
  std::vector<std::thread> clients;
  for (unsigned i = 0; i < 12; ++i) clients.emplace_back(client_loop, i + 1);
  for (std::thread& t : clients) t.join();

  std::printf("replies %d, connections cut by a time limit %d\n", replies.load(), cut.load());
  EXPECT_GT(replies.load(), 100);
  EXPECT_GT(cut.load(), 20);  // the limits did fire during the run
  EXPECT_EQ(silent.load(), 0);
  Client after(server.port(), 5s);
  int status = 0;
  ASSERT_TRUE(after.send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(after.read_reply(status), Client::Outcome::Reply);
  EXPECT_EQ(status, 200);
}

// A client holding more idle keep-alive connections than the server has descriptors
// for: every one of them is served (the longest idle are closed to make room), and new
// clients are served at once while it holds them.
TEST(Connections, IdleConnectionsBeyondTheDescriptorLimit) {
  constexpr int kHeld = 600;
  constexpr int kNewClients = 50;
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_max < 3 * kHeld) GTEST_SKIP() << "needs a hard descriptor limit of " << 3 * kHeld;
  own.rlim_cur = own.rlim_max;  // this process's end of the connections
  ::setrlimit(RLIMIT_NOFILE, &own);

  ServerProcess server(256, 384);
  const std::size_t cap = server::limits::connection_cap(384);
  EXPECT_NE(server.log().find("File descriptor limit 384 (raised from 256): up to " +
                              std::to_string(cap) + " connections at once"),
            std::string::npos)
      << server.log();

  const std::string get = "GET /no-such-file HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < kHeld; ++i) {
    auto c = std::make_unique<Client>(server.port(), 3s);
    int status = 0;
    ASSERT_TRUE(c->connected() && c->send(get));
    ASSERT_EQ(c->read_reply(status), Client::Outcome::Reply) << "connection " << i + 1;
    EXPECT_EQ(status, 404);
    held.push_back(std::move(c));
  }
  std::this_thread::sleep_for(100ms);  // the closes made for the last ones arrive
  const auto open =
      std::count_if(held.begin(), held.end(), [](const auto& c) { return !c->closed_by_server(); });
  EXPECT_LE(open, static_cast<long>(cap));
  EXPECT_GE(open, static_cast<long>(cap) - 16);  // the server keeps what it may

  int served = 0;
  auto slowest = Clock::duration::zero();
  for (int i = 0; i < kNewClients; ++i) {
    const auto start = Clock::now();
    Client c(server.port(), 3s);
    int status = 0;
    if (c.connected() &&
        c.send("GET /no-such-file HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") &&
        c.read_reply(status) == Client::Outcome::Reply && status == 404)
      ++served;
    slowest = std::max(slowest, Clock::now() - start);
  }
  EXPECT_EQ(served, kNewClients);
  std::printf(
      "descriptor limit 384 (cap %zu): %d keep-alive connections served, %ld of them still "
      "held open; %d of %d new clients served while held, slowest in %.1f ms\n",
      cap, kHeld, static_cast<long>(open), served, kNewClients,
      std::chrono::duration<double, std::milli>(slowest).count());
  held.clear();

  // Several clients at once open connections and reuse old ones while the server closes
  // the longest idle: a request gets its reply or sees its connection closed, never
  // silence.
  std::atomic<int> replies{0}, closed{0}, silent{0};
  auto client_loop = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::unique_ptr<Client>> mine;
    for (int request = 0; request < 250; ++request) {
      Client* c;
      if (mine.empty() || (mine.size() < 100 && rng() % 2 == 0)) {
        mine.push_back(std::make_unique<Client>(server.port(), 3s));
        c = mine.back().get();
      } else {
        c = mine[rng() % mine.size()].get();
      }
      int status = 0;
      const auto outcome = !c->connected() ? Client::Outcome::TimedOut
                           : c->send(get)  ? c->read_reply(status)
                                           : Client::Outcome::Closed;
      (outcome == Client::Outcome::Reply    ? replies
       : outcome == Client::Outcome::Closed ? closed
                                            : silent)++;
      if (outcome != Client::Outcome::Reply)
        std::erase_if(mine, [&](auto& m) { return m.get() == c; });
    }
  };
  std::vector<std::thread> clients;
  for (unsigned i = 0; i < 6; ++i) clients.emplace_back(client_loop, i + 1);
  for (std::thread& t : clients) t.join();
  std::printf("six clients at once: %d replies, %d connections found closed, %d unanswered\n",
              replies.load(), closed.load(), silent.load());
  EXPECT_GT(replies.load(), 750);  // of 1500
  EXPECT_GT(closed.load(), 0);     // connections were closed to make room
  EXPECT_EQ(silent.load(), 0);
  EXPECT_TRUE(server.running()) << server.log();
}

// Every slot held by a client that sends its headers a byte at a time and never ends
// them: new clients still get their requests read and answered (the slowest headers are
// closed for them), never closed a moment after they connect.
TEST(Connections, SlowHeadersAtTheDescriptorLimitNeverCostANewClientItsRequest) {
  ServerProcess server(256, 384);
  const std::size_t cap = server::limits::connection_cap(384);
  std::vector<std::unique_ptr<Client>> slow;
  for (std::size_t i = 0; i < cap; ++i) {
    auto c = std::make_unique<Client>(server.port(), 3s);
    ASSERT_TRUE(c->connected() && c->send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ")) << i;
    slow.push_back(std::move(c));
  }
  std::this_thread::sleep_for(1500ms);  // older than a new client's grace

  constexpr int kClients = 8;
  constexpr int kRequestsEach = 10;
  std::atomic<int> served{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < kRequestsEach; ++i) {
        for (auto& c : slow) c->send("x");  // the attack goes on meanwhile
        Client c(server.port(), 5s);
        int status = 0;
        if (c.connected() &&
            c.send("GET /no-such-file HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") &&
            c.read_reply(status) == Client::Outcome::Reply && status == 404)
          ++served;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(served.load(), kClients * kRequestsEach);
  EXPECT_TRUE(server.running()) << server.log();
}

}  // namespace
}  // namespace kv::test
