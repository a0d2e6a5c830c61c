// Several counters at once: 1, 8 and 32 keep-alive clients of postings, of part lookups,
// and of both together (N posting clients beside N lookup clients), each printed as
// throughput, p50, p99 and max, with the busy-handler sleeps the run caused. Postings
// alone also print what each cost the file system: fsyncs, frames appended to the
// write-ahead log and reads that missed the page cache, and how many shared a COMMIT.
// A single connection's part lookup is set beside a trivial route (a path no route
// serves). Then part and customer lookups beside 16 clients of the slowest journal search
// (a customer's part of a word over the whole ledger). The process's peak resident size
// ends the run.
//
//   bench_concurrency DATASET [SECONDS per figure] [scans [TARGET] | mixed]
//
// With "scans" only the one-connection figures and the lookups beside the searches run;
// TARGET replaces the journal search as the slow request (a report, say). With "mixed"
// only a crowd runs: 200 keep-alive clients for SECONDS, each sending one kind of request
// as fast as it is answered (postings, part and customer lookups, catalogue searches from
// addresses of their own, journal searches, whole-ledger reports), each kind printed with
// its errors (a status other than 200, or a failed listing's bare "[]").
//
// DATASET is a store database (make_dataset.py --scale 1); it is copied first and left
// untouched.
#include "bench_support.hpp"
#include "common/clock.hpp"
#include "store/db.hpp"
#include "store/vfs.hpp"

#include <sys/resource.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;
using Clock = std::chrono::steady_clock;

// Ten-line postings over random parts and customers of the data set.
std::vector<std::string> posting_bodies(BareDb& db, int count) {
  const auto parts = db.column("SELECT part_number FROM parts ORDER BY random() LIMIT 500");
  const auto customers = db.column("SELECT customer_id FROM customers ORDER BY random() LIMIT 100");
  std::mt19937 rng(11);
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) {
    std::string items;
    double subtotal = 0;
    for (int i = 0; i < 10; ++i) {
      const double qty = 1 + rng() % 3, price = 5 + rng() % 40;
      subtotal += qty * price;
      items += fmt::format(R"({}{{"part_number":"{}","description":"BENCH","qty":{},)"
                           R"("unit_price":{},"line_total":{}}})",
                           i ? "," : "", parts[rng() % parts.size()], qty, price, qty * price);
    }
    out.push_back(fmt::format(
        R"({{"status":"COMPLETED","customer_id":"{}","customer_name":"BENCH","sale_type":"1",)"
        R"("subtotal":{},"labor_charges":45,"tax_amount":3,"total_amount":{},"items":[{}]}})",
        customers[rng() % customers.size()], subtotal, subtotal + 48, items));
  }
  return out;
}

struct Figure {
  std::vector<double> ms;
  double seconds = 0;
  double percentile(double p) const {
    if (ms.empty()) return 0;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(rank, v.size() - 1)];
  }
  void print(const std::string& what) const {
    std::printf("  %-34s %8.0f/s   p50 %8.3f ms   p99 %8.3f ms   max %8.3f ms   (n=%zu)\n",
                what.c_str(), static_cast<double>(ms.size()) / seconds, percentile(50),
                percentile(99), percentile(100), ms.size());
  }
};

// One kind of client: what it sends on its connection, request by request.
using Client = std::function<void(test::HttpConnection&, std::size_t)>;

// Runs `groups` (each: a client kind and how many of it) together for `seconds`; one
// figure per group.
std::vector<Figure> run_together(int port, const std::vector<std::pair<Client, int>>& groups,
                                 double seconds) {
  std::vector<Figure> figures(groups.size());
  std::mutex mu;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const auto deadline_after = std::chrono::duration<double>(seconds);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (int c = 0; c < groups[g].second; ++c) {
      threads.emplace_back([&, g, c] {
        test::HttpConnection http(port);
        std::vector<double> mine;
        while (!go) std::this_thread::yield();
        const auto end = Clock::now() + deadline_after;
        for (std::size_t i = static_cast<std::size_t>(c) * 7919; Clock::now() < end; ++i) {
          const auto start = Clock::now();
          groups[g].first(http, i);
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::lock_guard lock(mu);
        figures[g].ms.insert(figures[g].ms.end(), mine.begin(), mine.end());
      });
    }
  }
  go = true;
  for (auto& t : threads) t.join();
  for (auto& f : figures) f.seconds = seconds;
  return figures;
}

// The crowd of the "mixed" run; the counter's requests come from one store address and
// the catalogue's each from one of its own, through the proxy the server trusts.
int run_mixed(int port, double seconds, const std::vector<std::string>& postings,
              const std::vector<std::string>& lookups,
              const std::vector<std::string>& customer_lookups) {
  const std::string counter = "X-Forwarded-For: 192.168.1.20\r\n";
  std::atomic<unsigned> shopper{0};
  auto ok = [](const test::HttpResponse& r) { return r.status == 200 && r.body != "[]"; };
  struct Kind {
    const char* name;
    int clients;
    std::function<bool(test::HttpConnection&, std::size_t)> send;
  };
  const char* words[] = {"BLADE", "FILTER", "BELT", "SPARK", "CHAIN", "CARB", "GASKET", "PUMP"};
  const char* reports[] = {"/api/reports/daily", "/api/dfs-report", "/api/fin-totals",
                           "/api/financial-report", "/api/reports/summary"};
  const std::vector<Kind> kinds = {
      {"postings", 30,
       [&](test::HttpConnection& h, std::size_t i) {
         return ok(h.request("POST", "/api/invoice/psi", postings[i % postings.size()], counter));
       }},
      {"part lookups", 60,
       [&](test::HttpConnection& h, std::size_t i) {
         return ok(h.request("GET", lookups[i % lookups.size()], {}, counter));
       }},
      {"customer lookups", 30,
       [&](test::HttpConnection& h, std::size_t i) {
         return ok(h.request("GET", customer_lookups[i % customer_lookups.size()], {}, counter));
       }},
      {"catalogue searches", 40,
       [&](test::HttpConnection& h, std::size_t i) {
         const unsigned n = shopper++;
         const std::string from = fmt::format("X-Forwarded-For: 198.{}.{}.{}\r\n",
                                              18 + (n >> 16) % 2, (n >> 8) & 255, n & 255);
         return ok(h.request("GET", std::string("/api/web/inventory?q=") + words[i % 8], {}, from));
       }},
      {"journal searches", 20,
       [&](test::HttpConnection& h, std::size_t i) {
         const std::string target =
             i % 2 ? "/api/journal/search?customer=5000"
                   : "/api/journal/search?date=" + url_encode(today_mmddyyyy());
         const auto r = h.request("GET", target, {}, counter);
         return r.status == 200 && r.body != "[]";
       }},
      {"reports", 20,
       [&](test::HttpConnection& h, std::size_t i) {
         return ok(h.request("GET", reports[i % 5], {}, counter));
       }},
  };
  std::vector<Figure> figures(kinds.size());
  std::vector<std::atomic<int>> errors(kinds.size());
  std::mutex mu;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (int c = 0; c < kinds[k].clients; ++c) {
      threads.emplace_back([&, k, c] {
        test::HttpConnection http(port);
        std::vector<double> mine;
        while (!go) std::this_thread::yield();
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (std::size_t i = static_cast<std::size_t>(c) * 7919; Clock::now() < end; ++i) {
          const auto start = Clock::now();
          if (!kinds[k].send(http, i)) ++errors[k];
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::lock_guard lock(mu);
        figures[k].ms.insert(figures[k].ms.end(), mine.begin(), mine.end());
      });
    }
  }
  go = true;
  for (auto& t : threads) t.join();
  int total = 0;
  std::printf("\n200 mixed clients for %.0f s:\n", seconds);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    figures[k].seconds = seconds;
    figures[k].print(fmt::format("{} ({} clients)", kinds[k].name, kinds[k].clients));
    std::printf("    errors: %d\n", errors[k].load());
    total += errors[k].load();
  }
  std::printf("  errors in all: %d\n", total);
  return total == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATASET [SECONDS]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  DataRoot root(argv[1]);
  std::vector<std::string> postings;
  std::vector<std::string> lookups;
  std::vector<std::string> customer_lookups;
  {
    BareDb plain(root.db_path());
    postings = posting_bodies(plain, 400);
    for (const auto& p : plain.column("SELECT part_number FROM parts ORDER BY random() LIMIT 500"))
      lookups.push_back("/api/part?part_number=" + url_encode(p));
    for (const auto& c :
         plain.column("SELECT customer_id FROM customers ORDER BY random() LIMIT 500"))
      customer_lookups.push_back("/api/customer?customer_id=" + url_encode(c));
  }
  const bool scans_only = argc > 3 && std::string(argv[3]) == "scans";
  const bool mixed_only = argc > 3 && std::string(argv[3]) == "mixed";
  std::printf("data set %s, %.1f s per figure\n", argv[1], seconds);

  QuietLog quiet(root.path() + "/server.log");
  // Through a trusted proxy, so that each shopper has an address of its own for the limiter.
  BenchServer server(root.path(), [&](ServerConfig& c) {
    if (mixed_only) c.trusted_proxies = {"127.0.0.1/32"};
  });
  if (mixed_only) return run_mixed(server.port(), seconds, postings, lookups, customer_lookups);

  const Client post = [&](test::HttpConnection& http, std::size_t i) {
    expect_ok(http.request("POST", "/api/invoice/psi", postings[i % postings.size()]), "posting");
  };
  const Client lookup = [&](test::HttpConnection& http, std::size_t i) {
    expect_ok(http.get(lookups[i % lookups.size()]), "part lookup");
  };
  const Client trivial = [](test::HttpConnection& http, std::size_t) {
    http.get("/api/no-such-route");
  };

  std::printf("\nOne connection, trivial route beside the part lookup:\n");
  run_together(server.port(), {{lookup, 1}}, 0.5);  // warm the caches
  const Figure t = run_together(server.port(), {{trivial, 1}}, seconds)[0];
  const Figure l = run_together(server.port(), {{lookup, 1}}, seconds)[0];
  t.print("trivial route");
  l.print("part lookup");
  std::printf("  lookup / trivial (p50): %.2f\n", l.percentile(50) / t.percentile(50));

  const Client customer = [&](test::HttpConnection& http, std::size_t i) {
    expect_ok(http.get(customer_lookups[i % customer_lookups.size()]), "customer lookup");
  };
  const std::string slow_target = argc > 4 ? argv[4] : "/api/journal/search?customer=5000";
  const Client slow_search = [&](test::HttpConnection& http, std::size_t) {
    expect_ok(http.get(slow_target), "slow request");
  };
  std::printf("\nPart and customer lookups (1 client each) beside 16 clients of %s:\n",
              slow_target.c_str());
  const auto scans = run_together(server.port(), {{slow_search, 16}, {lookup, 1}, {customer, 1}},
                                  std::max(seconds, 5.0));
  scans[0].print("slow requests");
  scans[1].print("part lookups beside them");
  scans[2].print("customer lookups beside them");

  for (int clients : {1, 8, 32}) {
    if (scans_only) break;
    std::printf("\n%d client%s:\n", clients, clients > 1 ? "s" : "");
    const std::uint64_t before = store::busy_sleeps();
    const store::LaneUse lane_before = store::db()->lane_use();
    const store::IoCounts io_before = store::io_counts();
    const store::IoCounts checkpoint_before = store::checkpoint_io_counts();
    const std::uint64_t frames_before = store::db()->log_frames();
    run_together(server.port(), {{post, clients}}, seconds)[0].print("postings");
    const store::LaneUse lane_after = store::db()->lane_use();
    const store::IoCounts io_after = store::io_counts();
    const store::IoCounts checkpoint_after = store::checkpoint_io_counts();
    const std::uint64_t frames_after = store::db()->log_frames();
    const double n =
        static_cast<double>(std::max<std::uint64_t>(1, lane_after.holds - lane_before.holds));
    std::printf("  write lane held per posting: %.3f ms; %.1f postings per COMMIT\n",
                (lane_after.held_ms - lane_before.held_ms) / n,
                n / static_cast<double>(
                        std::max<std::uint64_t>(1, lane_after.commits - lane_before.commits)));
    std::printf("  per posting: %.2f fsyncs, %.1f log frames, %.1f reads, %.1f writes\n",
                static_cast<double>(io_after.syncs - io_before.syncs) / n,
                static_cast<double>(frames_after - frames_before) / n,
                static_cast<double>(io_after.reads - io_before.reads) / n,
                static_cast<double>(io_after.writes - io_before.writes) / n);
    std::printf("  checkpoints per posting: %.2f fsyncs, %.1f reads, %.1f writes\n",
                static_cast<double>(checkpoint_after.syncs - checkpoint_before.syncs) / n,
                static_cast<double>(checkpoint_after.reads - checkpoint_before.reads) / n,
                static_cast<double>(checkpoint_after.writes - checkpoint_before.writes) / n);
    run_together(server.port(), {{lookup, clients}}, seconds)[0].print("lookups");
    const auto mixed = run_together(server.port(), {{post, clients}, {lookup, clients}}, seconds);
    mixed[0].print("postings beside as many lookups");
    mixed[1].print("lookups beside as many postings");
    std::printf("  busy-handler sleeps: %llu\n",
                static_cast<unsigned long long>(store::busy_sleeps() - before));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident size: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
