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
//   bench_concurrency DATASET [SECONDS per figure] [scans [TARGET]]
//
// With "scans" only the one-connection figures and the lookups beside the searches run;
// TARGET replaces the journal search as the slow request (a report, say).
//
// DATASET is a store database (make_dataset.py --scale 1); it is copied first and left
// untouched.
#include "bench_support.hpp"
#include "store/db.hpp"
#include "store/vfs.hpp"

#include <sys/resource.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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
  std::printf("data set %s, %.1f s per figure\n", argv[1], seconds);

  QuietLog quiet(root.path() + "/server.log");
  BenchServer server(root.path());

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
