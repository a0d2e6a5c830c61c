// The catalogue under a crowd. CLIENTS keep-alive clients (a thread each) search it as fast
// as they can for SECONDS, twice: first all from one client address, so the limiter
// refuses all but its first 20 requests, then each request from an address of its own,
// so every search runs. Beside them three more clients keep calling other routes, one
// route each (the part lookup, a web login, a customer's history), and time them. Each
// phase prints requests, statuses, p50/p99, the load average and the cores the process
// used.
//
//   bench_webstore_load DATASET [SECONDS per phase] [CLIENTS]
//
// A reply other than 200 (or the limiter's 429 to a search), or a broken connection, is
// an error: the program then ends with status 1. The server trusts the bench as a proxy,
// so X-Forwarded-For names the client address (a counter on the store network for the
// part lookup); the server refuses a request from its proxy that names nobody.
#include "bench_support.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;
using Clock = std::chrono::steady_clock;

// What one kind of request got during a phase.
struct Tally {
  std::mutex mu;
  Samples served;                     // 200
  Samples refused;                    // 429
  std::map<int, std::size_t> others;  // any other status; 0 is a broken connection

  void add(int status, double ms) {
    std::lock_guard lock(mu);
    if (status == 200) {
      served.add(ms);
    } else if (status == 429) {
      refused.add(ms);
    } else {
      ++others[status];
    }
  }
  std::size_t errors() const {
    std::size_t n = 0;
    for (const auto& [status, count] : others) n += count;
    return n;
  }
  void print(const char* what, double seconds) const {
    const std::size_t done = served.size() + refused.size() + errors();
    std::printf("  %-12s %7zu requests (%6.0f/s)   200: %7zu   429: %7zu   other: %zu\n", what,
                done, static_cast<double>(done) / seconds, served.size(), refused.size(), errors());
    for (const auto& [status, count] : others)
      std::printf("  %-12s   %s: %zu\n", "",
                  status ? fmt::format("status {}", status).c_str() : "connection error", count);
    if (served.size())
      std::printf("  %-12s   served   p50 %9.3f ms   p99 %9.3f ms\n", "", served.median(),
                  served.percentile(99));
    if (refused.size())
      std::printf("  %-12s   refused  p50 %9.3f ms   p99 %9.3f ms\n", "", refused.median(),
                  refused.percentile(99));
  }
};

// Sends one request on `http`, timed and tallied; a broken connection is replaced.
void send(std::unique_ptr<test::HttpConnection>& http, int port, Tally& tally,
          std::string_view method, const std::string& target, std::string_view body,
          const std::string& headers) {
  const auto start = Clock::now();
  const int status = http->request(method, target, body, headers).status;
  tally.add(status, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  if (status == 0) http = std::make_unique<test::HttpConnection>(port);
}

std::string forwarded_for(const std::string& address) {
  return "X-Forwarded-For: " + address + "\r\n";
}

// A fresh address in 198.`net`.0.0/16 (then onward) for each call.
std::string fresh_address(std::atomic<unsigned>& next, unsigned net) {
  const unsigned n = next++;
  return fmt::format("198.{}.{}.{}", (net + (n >> 16)) & 255, (n >> 8) & 255, n & 255);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

double process_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATASET [SECONDS per phase] [CLIENTS]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
  const int clients = argc > 3 ? std::atoi(argv[3]) : 200;
  DataRoot root(argv[1]);
  std::vector<std::string> searches;
  std::vector<std::string> lookups;
  std::vector<std::string> customers;
  {
    BareDb setup(root.db_path());
    setup.run("UPDATE customers SET web_pin = '4321'");
    // Words of descriptions and the leading digits of part numbers, as shoppers type them.
    for (const char* w : {"BLADE", "FILTER", "BELT", "SPARK", "CARB", "CHAIN", "GASKET", "CABLE"})
      searches.push_back("/api/web/inventory?q=" + std::string(w));
    for (const auto& p :
         setup.column("SELECT substr(part_number, 1, 4) FROM parts WHERE length(part_number) > 5 "
                      "ORDER BY random() LIMIT 24"))
      searches.push_back("/api/web/inventory?q=" + url_encode(p));
    for (const auto& p : setup.column("SELECT part_number FROM parts ORDER BY random() LIMIT 200"))
      lookups.push_back("/api/part?part_number=" + url_encode(p));
    customers = setup.column(
        "SELECT customer_id FROM customers WHERE name IS NOT NULL ORDER BY random() LIMIT 200");
  }
  std::printf("data set %s, %d search clients and three of other routes, %.0f s per phase\n",
              argv[1], clients, seconds);

  QuietLog quiet(root.path() + "/server.log");
  // Sessions off: the customer routes are measured for many customers without their PINs.
  BenchServer server(root.path(), [](ServerConfig& c) {
    c.trusted_proxies = {"127.0.0.1/32"};
    c.web_sessions_required = false;
  });
  const int port = server.port();
  std::atomic<unsigned> search_addresses{0};
  std::atomic<unsigned> counter_addresses{0};
  bool failed = false;

  auto phase = [&](const char* title, bool one_address) {
    Tally search, lookup, login, history;
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        auto http = std::make_unique<test::HttpConnection>(port);
        while (!go) std::this_thread::yield();
        for (std::size_t i = static_cast<std::size_t>(c) * 7; !stop; ++i) {
          const std::string address =
              one_address ? "203.0.113.1" : fresh_address(search_addresses, 18);
          send(http, port, search, "GET", searches[i % searches.size()], {},
               forwarded_for(address));
        }
      });
    }
    // The counter's routes, one keep-alive client each, request after request.
    auto counter = [&](Tally& tally, auto request) {
      threads.emplace_back([&, request] {
        auto http = std::make_unique<test::HttpConnection>(port);
        while (!go) std::this_thread::yield();
        for (std::size_t i = 0; !stop; ++i)
          request(http, tally, customers[i % customers.size()], i);
      });
    };
    using Http = std::unique_ptr<test::HttpConnection>;
    counter(lookup, [&](Http& http, Tally& t, const std::string&, std::size_t i) {
      send(http, port, t, "GET", lookups[i % lookups.size()], {}, forwarded_for("192.168.1.20"));
    });
    counter(login, [&](Http& http, Tally& t, const std::string& customer, std::size_t) {
      send(http, port, t, "POST", "/api/web/login",
           R"({"identifier":")" + customer + R"(","pin":"4321"})",
           forwarded_for(fresh_address(counter_addresses, 19)));
    });
    counter(history, [&](Http& http, Tally& t, const std::string& customer, std::size_t) {
      send(http, port, t, "GET", "/api/web/customer/history?customer_id=" + url_encode(customer),
           {}, forwarded_for(fresh_address(counter_addresses, 19)));
    });
    const std::string load_before = load_average();
    const double cpu_before = process_cpu_seconds();
    const auto start = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double cores = (process_cpu_seconds() - cpu_before) / took;

    std::printf("\n%s:\n", title);
    search.print("searches", took);
    lookup.print("part lookup", took);
    login.print("web login", took);
    history.print("history", took);
    std::printf("  load average (1, 5 min) %s before, %s after; the process used %.2f cores\n",
                load_before.c_str(), load_average().c_str(), cores);
    // Only searches may be refused: the other routes must all be served.
    const std::size_t errors = search.errors() + lookup.errors() + lookup.refused.size() +
                               login.errors() + login.refused.size() + history.errors() +
                               history.refused.size();
    if (errors) {
      std::printf("  ERRORS: %zu\n", errors);
      failed = true;
    }
  };

  phase("All search clients from one address (the limiter answers)", true);
  phase("Every search from an address of its own (every search runs)", false);
  return failed ? 1 : 0;
}
