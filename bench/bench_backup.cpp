// Backup while 8 clients keep posting invoices, then a restore of that backup while 8
// clients keep reading: how long each takes, what the clients see meanwhile (for the
// backup, the writers' longest stall), and whether the copy is sound.
//
//   bench_backup DATASET [SECONDS_BEFORE]
//
// DATASET is a store database (make_dataset.py --scale 1); it is copied first.
#include "bench_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;
using Clock = std::chrono::steady_clock;

// The last event of a stream, without its blank line.
std::string last_event(const std::string& body) {
  // rfind returns npos when the body holds no "data:", and min() then turns that into body.size(),
  // so the result is an empty string rather than an exception. For "data: a\n\ndata: b\n\n" it
  // yields "data: b".
  std::string e = body.substr(std::min(body.size(), body.rfind("data:")));
  while (!e.empty() && e.back() == '\n') e.pop_back();
  return e;
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One client request: when it started, how long it took in milliseconds, and whether it counted as
// a success.
struct Sample {
  Clock::time_point start;
  double ms;
  bool ok;
};

// Clients that repeat one request until told to stop, each on its own connection.
class Load {
 public:
  // The client threads start right here, each with its own connection, and run until finish().
  // finish() must be called before a Load is destroyed, because a std::thread that is still
  // joinable at destruction terminates the program.
  Load(int port, int clients, std::string method, std::string target, std::string body) {
    for (int i = 0; i < clients; ++i) {
      threads_.emplace_back([=, this] {
        test::HttpConnection c(port);
        std::vector<Sample> mine;
        while (!stop_) {
          const auto t0 = Clock::now();
          bool ok = false;
          try {
            const test::HttpResponse r = c.request(method, target, body);
            // A thrown request leaves ok false, and the loop goes on with the same connection. A
            // 200 whose body reports "found":false, or is a bare "[]", also counts as a failure.
            ok = r.status == 200 && r.body.find("\"found\":false") == std::string::npos &&
                 r.body != "[]";
          } catch (const std::exception&) {
          }
          // Samples collect in a thread-local vector and are merged into samples_ once, under the
          // mutex, when the thread exits, so requests never contend for the lock.
          mine.push_back({t0, ms(Clock::now() - t0), ok});
        }
        std::lock_guard lock(mu_);
        samples_.insert(samples_.end(), mine.begin(), mine.end());
      });
    }
  }
  // Each thread completes its in-flight request before it sees stop_, so the last samples can
  // start just before the call. Call it once: it returns a copy of everything gathered.
  std::vector<Sample> finish() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    return samples_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Sample> samples_;
  std::vector<std::thread> threads_;
};

struct Window {
  std::size_t n = 0, failed = 0;
  double p50 = 0, p99 = 0, max = 0;
};

// A sample belongs to [from, to) by its start time alone. A request that started earlier but ran
// into the window is left out, which is what stall() covers. p99 takes index min(n-1, n*99/100):
// with 250 samples that is 247, and with 50 it is 49, the maximum. With no samples, every figure
// stays zero.
Window window(const std::vector<Sample>& all, Clock::time_point from, Clock::time_point to) {
  std::vector<double> v;
  Window w;
  for (const Sample& s : all) {
    if (s.start < from || s.start >= to) continue;
    ++w.n;
    if (!s.ok) ++w.failed;
    v.push_back(s.ms);
  }
  if (v.empty()) return w;
  std::sort(v.begin(), v.end());
  w.p50 = v[v.size() / 2];
  w.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  w.max = v.back();
  return w;
}

// How long the writers stood still during [from, to): the longest posting that overlaps
// it, and the longest time in it in which no posting finished.
struct Stall {
  double longest_posting = 0;
  double longest_gap = 0;
};

// A posting overlaps the window if it starts before `to` and ends at or after `from`. Its whole
// duration counts toward longest_posting, even the part outside the window. Only ends inside the
// window feed the gaps. With a 100 ms window and ends at 10 and 70 ms, the gaps are 10, 60 and 30,
// so 60. With no end inside the window, the gap is the whole window.
Stall stall(const std::vector<Sample>& all, Clock::time_point from, Clock::time_point to) {
  Stall st;
  std::vector<Clock::time_point> ends;
  for (const Sample& s : all) {
    const auto end = s.start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double, std::milli>(s.ms));
    if (s.start >= to || end < from) continue;
    st.longest_posting = std::max(st.longest_posting, s.ms);
    if (end < to) ends.push_back(end);
  }
  std::sort(ends.begin(), ends.end());
  Clock::time_point last = from;
  for (const auto& e : ends) {
    st.longest_gap = std::max(st.longest_gap, ms(e - last));
    last = std::max(last, e);
  }
  st.longest_gap = std::max(st.longest_gap, ms(to - last));
  return st;
}

void print(const char* what, const Window& w) {
  std::printf("  %-28s %6zu requests, %4zu failed, p50 %7.2f ms, p99 %7.2f ms, max %7.2f ms\n",
              what, w.n, w.failed, w.p50, w.p99, w.max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_backup DATASET [SECONDS_BEFORE]\n");
    return 2;
  }
  // Defaults to 3 seconds of load before each operation; a non-numeric argument gives 0.
  const int before_s = argc > 2 ? std::atoi(argv[2]) : 3;
  DataRoot root(argv[1]);
  DataRoot target_holder(argv[1]);  // a second fresh directory; its database is replaced
  const std::string target = target_holder.path() + "/BK";
  std::string part;
  {
    // Picks a part number that is already trimmed and upper-case. The same string is sent in every
    // posting and in the lookups after the backup.
    BareDb db(root.db_path());
    part = db.scalar(
        "SELECT part_number FROM parts WHERE TRIM(part_number) = part_number "
        "AND UPPER(part_number) = part_number LIMIT 1");
  }
  QuietLog quiet(root.path() + "/server.log");
  BenchServer server(root.path());

  // One line of quantity 1 at 10, with subtotal and total both 10, and an empty customer.
  const std::string sale = fmt::format(
      R"({{"status": "COMPLETED", "customer_id": "", "subtotal": 10, "total_amount": 10,
        "items": [{{"part_number": "{}", "description": "X", "qty": 1, "unit_price": 10,
        "line_total": 10}}]}})",
      part);

  // ---- Backup under posting ----
  Load posting(server.port(), 8, "POST", "/api/invoice/psi", sale);
  // These seconds of posting before the backup fill the "before" window used as the baseline.
  std::this_thread::sleep_for(std::chrono::seconds(before_s));
  const auto b0 = Clock::now();
  test::HttpResponse backup;
  {
    test::HttpConnection c(server.port());
    // The call blocks until the whole response has arrived, so b1 - b0 is the backup's full
    // duration. The body is a stream of events, and only its last one is printed.
    backup = c.get("/api/system/xbu_backup?path=" + url_encode(target));
  }
  const auto b1 = Clock::now();
  // One more second of load gives the "after" window [b1, b2).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto b2 = Clock::now();
  // Samples that start after b2 are still returned, but every window drops them.
  const auto posts = posting.finish();
  std::string integrity;
  {
    // The copy is opened at its PRM/KELVANE.db inside the target directory, and the text of
    // integrity_check is printed unchanged.
    BareDb copy(target + "/PRM/KELVANE.db");
    integrity = copy.scalar("PRAGMA integrity_check");
  }
  std::printf("backup of %s: %.0f ms, last event %s, copy integrity_check: %s\n", argv[1],
              ms(b1 - b0), last_event(backup.body).c_str(), integrity.c_str());
  // The writers began before the sleep, so a few samples fall just before this window and are
  // ignored.
  print("posting before the backup", window(posts, b0 - std::chrono::seconds(before_s), b0));
  print("posting during the backup", window(posts, b0, b1));
  print("posting after the backup", window(posts, b1, b2));
  const Stall during = stall(posts, b0, b1);
  std::printf(
      "  writers' longest stall during the backup: %.1f ms (longest posting), %.1f ms "
      "(longest time without a finished posting)\n",
      during.longest_posting, during.longest_gap);

  // ---- Restore under reading ----
  const std::string read = "/api/part?part_number=" + url_encode(part);
  // Readers count a "found":false answer as failed, so a part that goes missing during the restore
  // shows up in the failed column.
  Load reading(server.port(), 8, "GET", read, "");
  std::this_thread::sleep_for(std::chrono::seconds(before_s));
  const auto r0 = Clock::now();
  test::HttpResponse restore;
  {
    test::HttpConnection c(server.port());
    // Restores from the same directory the backup wrote.
    restore = c.get("/api/system/xbu_restore?path=" + url_encode(target));
  }
  const auto r1 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto r2 = Clock::now();
  const auto reads = reading.finish();
  std::printf("restore: %.0f ms, last event %s\n", ms(r1 - r0), last_event(restore.body).c_str());
  print("reading before the restore", window(reads, r0 - std::chrono::seconds(before_s), r0));
  print("reading during the restore", window(reads, r0, r1));
  print("reading after the restore", window(reads, r1, r2));
  {
    test::HttpConnection c(server.port());
    // A single lookup after the readers have stopped confirms the part is still there. The exit
    // status stays 0 either way; the outcome is only printed.
    const test::HttpResponse after = c.get(read);
    std::printf("  after: part %s %s\n", part.c_str(),
                after.status == 200 && after.body.find("\"found\":false") == std::string::npos
                    ? "found"
                    : "MISSING");
  }
  return 0;
}
