// What the server does around a handler: event streams, a handler that throws, the peer
// address an IPv6 client is known by, and reads served while writers or shoppers fill their
// threads.
#include "server/limits.hpp"
#include "support/socket.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

// Adds three probe routes to a test server: one that streams events, one whose handler throws, and
// one that echoes how the server names the peer.
TestServerOptions probes() {
  TestServerOptions o;
  o.extra_routes = [](http::Router& r) {
    r.add("/probe/stream", [](const http::Request&) {
      http::Response res;
      res.set_header("Content-Type", "text/event-stream");
      res.set_header("Cache-Control", "no-cache");
      // The stream callback sends its events after the headers. The test below expects them framed
      // as chunks on a connection that stays open.
      res.stream = [](http::EventStream& events) {
        events.send("data: one\n\n");
        events.send("");  // nothing to write; must not end the body
        events.send("data: two\n\n");
      };
      return res;
    });
    r.add("/probe/throw",
          [](const http::Request&) -> http::Response { throw std::runtime_error("boom"); });
    // remote_addr carries the port and remote_host carries only the host; both are checked for
    // IPv4 and IPv6 peers.
    r.add("/probe/peer", [](const http::Request& req) {
      return http::json_reply(json::SortedObject{{"addr", json::value(req.remote_addr)},
                                                 {"host", json::value(req.remote_host())}});
    });
  };
  return o;
}

TEST(Handlers, EventStreamIsChunkedAndTheConnectionGoesOn) {
  TestServer server(probes());
  // Two requests in one write. Only the second asks to close, so a second reply shows the streamed
  // body ended without ending the connection.
  const auto replies = server.raw_all(
      "GET /probe/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /probe/peer HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(replies[0].header("Content-Type"), "text/event-stream");
  // The empty send adds nothing, so the body is exactly the two events joined.
  EXPECT_EQ(replies[0].body, "data: one\n\ndata: two\n\n");
  EXPECT_EQ(replies[1].status, 200);
}

TEST(Handlers, AThrowingHandlerAnswers500AndTheServerLivesOn) {
  TestServer server(probes());
  const HttpResponse r = server.get("/probe/throw");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Internal Server Error\n");
  EXPECT_TRUE(server.log_contains(">> HANDLER ERROR: [GET] /probe/throw - boom"));
  // A request after the throw shows the server still answers.
  EXPECT_EQ(server.get("/probe/peer").status, 200);
}

TEST(Handlers, PeersAreShownAsHostAndPort) {
  TestServer server(probes());
  const std::string v4 = server.get("/probe/peer").body;
  EXPECT_NE(v4.find("\"addr\":\"127.0.0.1:"), std::string::npos) << v4;
  EXPECT_NE(v4.find("\"host\":\"127.0.0.1\""), std::string::npos) << v4;

  Socket v6(server.port(), {.ipv6 = true});
  // Hosts without an IPv6 loopback cannot connect, so the test is skipped rather than failed.
  if (!v6.connected()) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(
      v6.send_all("GET /probe/peer HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  std::string reply;
  // Reads until receive stops returning Data, which happens once the server closes after
  // Connection: close.
  while (v6.receive(reply) == Socket::Received::Data) {
  }
  // An IPv6 host is shown in brackets, "[::1]" with ":port" after it in addr.
  EXPECT_NE(reply.find("\"addr\":\"[::1]:"), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"host\":\"[::1]\""), std::string::npos) << reply;
  // The activity line wraps the bracketed host in its own brackets, hence "[[::1]]".
  EXPECT_TRUE(server.log_contains(">> SYSTEM ACTIVITY: Device [[::1]] executed [GET] /probe/peer"));
}

// Writers waiting their turn (here on a gate, in the server on the write lane), a crowd of
// web store shoppers, or of reports and searches that scan, fill their threads; the
// counter's lookups must still be answered.
TEST(Handlers, CounterReadsAreServedWhileWritersOrShoppersFillTheirThreads) {
  // One route per pool: the number of requests that fill the pool's threads, and the access and
  // pool the probe route is registered with.
  struct Case {
    const char* method;
    const char* path;
    int threads;
    http::Access access;
    http::Pool pool;
  };
  for (const Case& c : {Case{"POST", "/probe/wait", server::limits::kWorkerThreads,
                             http::Access::Counter, http::Pool::Counter},
                        Case{"GET", "/api/web/probe-wait", server::limits::kWebThreads,
                             http::Access::Public, http::Pool::Web},
                        Case{"GET", "/probe/scan-wait", server::limits::kScanThreads,
                             http::Access::Counter, http::Pool::Scan}}) {
    SCOPED_TRACE(c.path);
    // Shared by the test and every probe handler. mu guards `open` (the gate) and `waiting`
    // (handlers that have entered).
    std::mutex mu;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    TestServerOptions o;
    // Each handler counts itself in, wakes the test, then blocks until the gate opens, holding its
    // pool thread the whole time.
    o.extra_routes = [&](http::Router& r) {
      r.add(
          c.path,
          [&](const http::Request&) {
            std::unique_lock lock(mu);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            return http::empty_reply();
          },
          c.access, c.pool);
    };
    TestServer s(o);
    std::vector<std::thread> crowd;
    // c.threads requests occupy every thread of the pool, and the four extra requests queue behind
    // them.
    for (int i = 0; i < c.threads + 4; ++i)
      crowd.emplace_back([&] { EXPECT_EQ(s.request(c.method, c.path).status, 200); });
    {
      std::unique_lock lock(mu);
      // Once exactly c.threads handlers are blocked the pool is full, and the lookups below are
      // sent only then.
      changed.wait(lock, [&] { return waiting == c.threads; });
    }

    // Both lookups name ids that do not exist. They must still be answered with 200 while every
    // thread of the pool is held.
    auto read = std::async(std::launch::async, [&] { return s.get("/api/part?part_number=X"); });
    auto customer =
        std::async(std::launch::async, [&] { return s.get("/api/customer?customer_id=X"); });
    // Recorded before the gate opens. A result taken after opening could come from threads freed
    // by the gate.
    const bool answered_while_waiting =
        read.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
        customer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
      std::lock_guard lock(mu);
      // Set under the lock and notified after it, so no handler can miss the change between its
      // check and its wait.
      open = true;
    }
    changed.notify_all();
    for (std::thread& t : crowd) t.join();
    // Checked only after every crowd thread has joined, so a failed expectation never leaves a
    // handler blocked at the gate.
    EXPECT_TRUE(answered_while_waiting);
    EXPECT_EQ(read.get().status, 200);
    EXPECT_EQ(customer.get().status, 200);
  }
}

// A request that waits too long for a scan thread is answered as its route answers a failed
// query, and never runs; the requests already running finish as usual.
TEST(Handlers, ScanThatWaitsTooLongGetsItsRoutesFailedQueryReply) {
  std::mutex mu;
  std::condition_variable changed;
  bool open = false;
  int ran = 0;
  TestServerOptions o;
  // A request that cannot get a scan thread within 300 ms is answered with its route's
  // failed-query reply.
  o.scan_wait = std::chrono::milliseconds(300);
  o.extra_routes = [&](http::Router& r) {
    r.add(
        "/probe/scan-wait",
        [&](const http::Request&) {
          std::unique_lock lock(mu);
          // `ran` counts handlers that actually started; the final check relies on it.
          ++ran;
          changed.notify_all();
          changed.wait(lock, [&] { return open; });
          return http::empty_reply();
        },
        http::Access::Counter, http::Pool::Scan);
  };
  TestServer s(o);
  std::vector<std::thread> holders;
  // These requests take every scan thread and hold them until the gate opens, so each case below
  // must queue.
  for (int i = 0; i < server::limits::kScanThreads; ++i)
    holders.emplace_back([&] {
      const HttpResponse r = s.get("/probe/scan-wait");
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, "");
    });
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return ran == server::limits::kScanThreads; });
  }

  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  // Each route's reply when its query fails: listings give an empty array with 200, fin-totals and
  // dfs-report give a 500 text, and the daily and summary reports give all-zero objects.
  const Case cases[] = {
      {"/api/journal/search?customer=X", 200, "[]"},
      {"/api/reports/pad?source=A", 200, "[]"},
      {"/probe/scan-wait", 200, "[]"},  // a listing unless its route says otherwise
      {"/api/fin-totals", 500, "DATABASE QUERY FAILED\n"},
      {"/api/dfs-report", 500, "DATABASE QUERY FAILED\n"},
      {"/api/reports/daily", 200,
       R"({"total_cash":0,"parts_retail":0,"parts_cost":0,"labor_total":0,"delivery_total":0,)"
       R"("tax_total":0,"ytd_cash":0,"ytd_parts_retail":0,"ytd_parts_cost":0,"ytd_labor":0,)"
       R"("ytd_delivery":0,"ytd_tax":0,"inventory_value":0})"
       "\n"},
      {"/api/reports/summary", 200,
       R"({"sales":{"gross":0,"parts":0,"labor":0,"delivery":0,"tax":0,"total_receipts":0,)"
       R"("invoice_count":0,"profit":0},"parts":{"qty_sold":0,"new_added":0,"deleted":0,)"
       R"("price_updates":0,"pi_counts":0},"customers":{"new_added":0,"updated":0,"deleted":0}})"
       "\n"}};
  std::vector<std::future<HttpResponse>> replies;
  for (const Case& c : cases)
    replies.push_back(std::async(std::launch::async, [&s, &c] { return s.get(c.target); }));
  bool answered = true;
  // Ten seconds per reply is far beyond the 300 ms wait, so only a request that waits without
  // limit fails here.
  for (auto& r : replies)
    answered = answered && r.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  {
    std::lock_guard lock(mu);
    open = true;
  }
  changed.notify_all();
  // The gate opens and the holders join before the assert, so a failing assert leaves no handler
  // blocked.
  for (std::thread& t : holders) t.join();
  ASSERT_TRUE(answered) << "requests waited for a scan thread beyond their limit";
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(cases[i].target);
    const HttpResponse r = replies[i].get();
    EXPECT_EQ(r.status, cases[i].status);
    EXPECT_EQ(r.body, cases[i].body);
  }
  // The /probe/scan-wait case timed out in the queue, so its handler never added to `ran`.
  EXPECT_EQ(ran, server::limits::kScanThreads);  // the one that timed out never ran
  EXPECT_TRUE(s.log_contains(
      ">> SCAN QUEUE TIMEOUT: [GET] /api/journal/search waited 300 ms for a scan thread"));
  // With the threads free again the reports are read as usual.
  EXPECT_EQ(s.get("/api/fin-totals").status, 200);
}

}  // namespace
}  // namespace kv::test
