// Continuous replication with Litestream: the built server and Litestream each run in a
// process of their own over a temporary data root, Litestream replicating to a
// directory, and the database comes back through scripts/recover.
#include "support/http_client.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include "store/checkpointer.hpp"
#include "store/db.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a store may lose when its machine dies: a posting acknowledged longer ago than
// this is in the replica. deploy/litestream.yml (and the replication below) looks at
// the log every 100 ms and ships new frames every 250 ms to keep that promise.
constexpr auto kSyncInterval = 1s;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A program in a process of its own, its standard output and error in `log`; killed
// when the object goes unless it has ended.
class Child {
 public:
  // `unprivileged`: as root, without the power to write where permissions forbid it, so
  // that a directory made read-only is read-only to it (and to Litestream under it), as
  // it is to the service's own user.
  Child(std::vector<std::string> args, std::string log, bool unprivileged = false)
      : log_(std::move(log)) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {  // only async-signal-safe calls until exec
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
      if (unprivileged && ::getuid() == 0 && ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0)
        ::_exit(125);
      ::close_range(3, ~0U, 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
  }
  ~Child() { kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // SIGKILL, as a power cut or the OOM killer ends it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
  }
  // The exit status (128 + signal when killed).
  int wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string log() const { return read_text(log_); }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

struct Ran {
  int status;
  std::string output;
};

Ran run(std::vector<std::string> args, const std::string& log) {
  Child child(std::move(args), log);
  const int status = child.wait();
  return {status, child.log()};
}

void make_root(const std::string& root) {
  fs::create_directories(root + "/PRM");
  fs::create_directories(root + "/PRG/MANUALS");
}

// The built server on `root`, online on an ephemeral port.
class Server {
 public:
  Server(const std::string& root, bool replicated, const std::string& log,
         std::vector<std::string> extra = {}, bool unprivileged = false)
      : process_(args(root, replicated, std::move(extra)), log, unprivileged) {
    const std::string online = "SYSTEM ONLINE: Kelvane POS is running on port :";
    for (int i = 0; i < 600 && port_ == 0 && process_.running(); ++i) {
      std::this_thread::sleep_for(50ms);
      const std::string text = process_.log();
      if (auto at = text.find(online); at != std::string::npos)
        port_ = std::atoi(text.c_str() + at + online.size());
    }
    if (port_ == 0) throw std::runtime_error("the server did not come online:\n" + process_.log());
  }
  int port() const { return port_; }
  Child& process() { return process_; }

 private:
  static std::vector<std::string> args(const std::string& root, bool replicated,
                                       std::vector<std::string> extra) {
    std::vector<std::string> a = {KV_SERVER_EXE, "--port=0", "--root=" + root,
                                  "--web-root=" + root};
    if (replicated) a.emplace_back("--replicated");
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  Child process_;
  int port_ = 0;
};

// Litestream replicating `db` to the directory `replica`, once its first snapshot is
// there.
class Replicator {
 public:
  Replicator(const std::string& db, const std::string& replica, const std::string& dir)
      : replica_(replica), process_(args(db, replica, dir), dir + "/litestream.log") {
    for (int i = 0; i < 600 && !snapshot_written() && process_.running(); ++i)
      std::this_thread::sleep_for(50ms);
    if (!snapshot_written())
      throw std::runtime_error("Litestream wrote no snapshot:\n" + process_.log());
  }
  Child& process() { return process_; }
  // Each generation is an unbroken run of the log; a new one starts whenever Litestream
  // finds the log changed behind its back (truncated or restarted under it).
  std::vector<std::string> generations() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(replica_ + "/generations", ec))
      names.push_back(e.path().filename().string());
    return names;
  }

 private:
  static std::vector<std::string> args(const std::string& db, const std::string& replica,
                                       const std::string& dir) {
    const std::string config = dir + "/litestream.yml";
    write_file(config, fmt::format("dbs:\n"
                                   "  - path: {}\n"
                                   "    monitor-interval: 100ms\n"
                                   "    replicas:\n"
                                   "      - type: file\n"
                                   "        path: {}\n"
                                   "        sync-interval: 250ms\n",
                                   db, replica));
    return {KV_LITESTREAM, "replicate", "-config", config};
  }
  bool snapshot_written() const {
    std::error_code ec;
    for (const auto& g : fs::directory_iterator(replica_ + "/generations", ec))
      if (!fs::is_empty(g.path() / "snapshots", ec) && !ec) return true;
    return false;
  }
  std::string replica_;
  Child process_;
};

struct Posting {
  std::string invoice;
  std::vector<std::string> parts;  // the lines, in order
  Clock::time_point acked;
};

// A counter sale of one to three lines of part numbers unique to it; no labour or
// delivery, so its lines are exactly these.
std::string sale(int number, std::vector<std::string>& parts) {
  std::string items;
  double total = 0;
  for (int line = 0; line <= number % 3; ++line) {
    parts.push_back(fmt::format("RP{}-{}", number, line));
    const double price = 2.5 * (line + 1);
    total += price;
    items += fmt::format(R"({}{{"part_number":"{}","description":"LOAD PART","qty":1,)"
                         R"("unit_price":{},"line_total":{}}})",
                         line == 0 ? "" : ",", parts.back(), price, price);
  }
  return fmt::format(R"({{"status":"COMPLETED","customer_id":"CASH","sale_type":"1",)"
                     R"("make":"M","model":"X","work_desc":"LOAD","subtotal":{},)"
                     R"("labor_charges":0,"delivery_charges":0,"tax_amount":0,)"
                     R"("total_amount":{},"items":[{}]}})",
                     total, total, items);
}

// `clients` connections post sales until `stop` is set or `total` were sent, each
// pausing `pause` after each posting; every acknowledged one with its number and the
// time of its reply.
std::vector<Posting> post_sales(int port, int clients, int total, const std::atomic<bool>& stop,
                                std::chrono::milliseconds pause = 0ms) {
  std::atomic<int> next{0};
  std::vector<std::vector<Posting>> done(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      HttpConnection http(port);
      for (int n = next++; n < total && !stop; n = next++) {
        Posting p;
        const std::string body = sale(n, p.parts);
        const auto reply = http.try_request("POST", "/api/invoice/psi", body);
        if (!reply) return;  // the server is gone
        if (reply->status != 200) {
          ADD_FAILURE() << "posting " << n << ": " << reply->status << " " << reply->body;
          continue;
        }
        p.acked = Clock::now();
        p.invoice = parse(*reply).at("invoice_id").as_string().c_str();
        std::this_thread::sleep_for(pause);
        done[static_cast<std::size_t>(c)].push_back(std::move(p));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<Posting> all;
  for (auto& d : done) std::move(d.begin(), d.end(), std::back_inserter(all));
  return all;
}

// Every posted invoice of a database with its lines' part numbers, in line order.
std::map<std::string, std::vector<std::string>> invoice_lines(TestDb& db) {
  std::map<std::string, std::vector<std::string>> lines;
  for (const auto& row : db.rows("SELECT h.invoice_number, i.part_number FROM sales_history h "
                                 "JOIN sales_items i ON i.sale_id = h.sale_id ORDER BY i.item_id"))
    lines[row[0].value_or("")].push_back(row[1].value_or(""));
  return lines;
}

// Every acknowledged posting is in `lines`, whole: its lines' parts in order.
void expect_every_posting(const std::map<std::string, std::vector<std::string>>& lines,
                          const std::vector<Posting>& posted, std::string_view where) {
  for (const Posting& p : posted) {
    auto it = lines.find(p.invoice);
    ASSERT_NE(it, lines.end()) << "acknowledged invoice " << p.invoice << " is not in " << where;
    EXPECT_EQ(it->second, p.parts) << "invoice " << p.invoice;
  }
}

// scripts/recover into `root` from the replica directory, as of `time` when given.
Ran recover(const std::string& root, const std::string& replica, const std::string& log,
            std::optional<std::string> time = std::nullopt) {
  std::vector<std::string> args = {KV_RECOVER, "--root", root, "--replica", "file://" + replica};
  if (time) {
    args.emplace_back("--time");
    args.push_back(*time);
  }
  return run(std::move(args), log);
}

// The server killed at a random moment under sixteen posting clients, five times over
// on one data root, as power cuts would: every posting acknowledged before a kill is in
// the file with exactly its lines, and no invoice stands there with only some of them.
// Postings queued behind each other commit in groups, so a kill also lands between a
// group's members and its COMMIT.
TEST(Durability, KilledUnderPostingLoadKeepsEveryAcknowledgedPostingWhole) {
  TempDir dir;
  const std::string root = dir.path() + "/live";
  make_root(root);
  std::mt19937 rng(20261215);
  std::vector<Posting> acknowledged;
  for (int round = 0; round < 5; ++round) {
    Server server(root, false, fmt::format("{}/server-{}.log", dir.path(), round));
    std::atomic<bool> stop{false};
    std::vector<Posting> posted;
    std::thread load([&] { posted = post_sales(server.port(), 16, INT_MAX, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + rng() % 800));
    ::kill(server.process().pid(), SIGKILL);
    server.process().wait();
    stop = true;
    load.join();
    acknowledged.insert(acknowledged.end(), posted.begin(), posted.end());
  }
  ASSERT_GT(acknowledged.size(), 50u) << "too few postings to show anything";

  TestDb db(root + "/PRM/KELVANE.db");
  EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
  const auto lines = invoice_lines(db);
  expect_every_posting(lines, acknowledged, "the recovered database");
  // Those in flight at a kill are there whole or not at all: sale n has n % 3 + 1 lines.
  for (const auto& [invoice, parts] : lines) {
    const int n = std::atoi(parts.front().c_str() + 2);
    EXPECT_EQ(parts.size(), static_cast<std::size_t>(n % 3 + 1)) << "invoice " << invoice;
  }
  std::printf("%zu postings acknowledged over five kills, %zu invoices in the file\n",
              acknowledged.size(), lines.size());
}

class Replication : public testing::Test {
 protected:
  void SetUp() override {
    if (::access(KV_LITESTREAM, X_OK) != 0)
      GTEST_SKIP() << "Litestream is not installed at " KV_LITESTREAM
                      " (scripts/install-deps installs it); replication tests skipped";
    live_ = dir_.path() + "/live";
    replica_ = dir_.path() + "/replica";
    make_root(live_);
  }
  std::string live_db() const { return live_ + "/PRM/KELVANE.db"; }
  std::string path(std::string_view name) const { return dir_.path() + "/" + std::string(name); }

  TempDir dir_;
  std::string live_;
  std::string replica_;
};

// Both processes killed at once in the middle of postings, as when the machine dies: the
// replica restored into a new data root is a sound database, and it holds every posting
// acknowledged more than one sync interval before the end, each with its lines.
TEST_F(Replication, CrashUnderPostingLoadKeepsEveryAcknowledgedPosting) {
  Server server(live_, true, path("server.log"));
  Replicator litestream(live_db(), replica_, dir_.path());
  std::atomic<bool> stop{false};
  std::vector<Posting> posted;
  // Eight counters posting as fast as a busy chain's head office never sees: every 50 ms
  // each. Flat out, the server writes the log faster than Litestream ships it on a
  // machine this size, and any replicator then falls behind its interval.
  std::thread load([&] { posted = post_sales(server.port(), 8, INT_MAX, stop, 50ms); });
  std::this_thread::sleep_for(6s);
  const Clock::time_point killed_at = Clock::now();
  ::kill(server.process().pid(), SIGKILL);
  ::kill(litestream.process().pid(), SIGKILL);
  server.process().wait();
  litestream.process().wait();
  stop = true;
  load.join();
  ASSERT_GT(posted.size(), 20u) << "too few postings to show anything";

  const std::string restored = path("restored");
  const Ran r = recover(restored, replica_, path("recover.log"));
  ASSERT_EQ(r.status, 0) << r.output;
  TestDb db(restored + "/PRM/KELVANE.db");
  EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
  const auto lines = invoice_lines(db);
  std::size_t checked = 0, recent = 0;
  const Posting* last = nullptr;
  for (const Posting& p : posted) {
    auto it = lines.find(p.invoice);
    if (p.acked + kSyncInterval >= killed_at) {
      recent += it != lines.end();
      continue;
    }
    ++checked;
    ASSERT_NE(it, lines.end()) << "invoice " << p.invoice << " acknowledged "
                               << std::chrono::duration<double>(killed_at - p.acked).count()
                               << " s before the kill is not in the replica";
    EXPECT_EQ(it->second, p.parts) << "invoice " << p.invoice;
    if (last == nullptr || p.acked > last->acked) last = &p;
  }
  std::printf(
      "%zu postings acknowledged, %zu of them more than 1 s before the kill (all "
      "restored), %zu of the last second restored\n",
      posted.size(), checked, recent);
  ASSERT_GT(checked, 0u);

  // The server starts on the restored root and shows the invoices.
  Server again(restored, false, path("restored-server.log"));
  HttpConnection http(again.port());
  const HttpResponse details = http.get("/api/journal/details?invoice=" + last->invoice);
  ASSERT_EQ(details.status, 200);
  for (const std::string& part : last->parts)
    EXPECT_NE(details.body.find(part), std::string::npos) << details.body;
}

std::string utc_text(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:09}Z", secs, ns.count() % 1000000000);
}

// A restore to a moment between two postings holds the first and not the second; the
// latest state, and the state at a moment after both, hold both.
TEST_F(Replication, PointInTimeRestoreBetweenTwoPostings) {
  Server server(live_, true, path("server.log"));
  Replicator litestream(live_db(), replica_, dir_.path());
  HttpConnection http(server.port());
  std::vector<std::string> first_parts, second_parts;
  const HttpResponse one = http.request("POST", "/api/invoice/psi", sale(1, first_parts));
  ASSERT_EQ(one.status, 200) << one.body;
  const std::string first = parse(one).at("invoice_id").as_string().c_str();
  // Both postings well clear of the moment, by more than a sync and its shipping.
  std::this_thread::sleep_for(3 * kSyncInterval);
  const std::string between = utc_text(std::chrono::system_clock::now());
  std::this_thread::sleep_for(3 * kSyncInterval);
  const HttpResponse two = http.request("POST", "/api/invoice/psi", sale(2, second_parts));
  ASSERT_EQ(two.status, 200) << two.body;
  const std::string second = parse(two).at("invoice_id").as_string().c_str();
  std::this_thread::sleep_for(3 * kSyncInterval);
  const std::string after = utc_text(std::chrono::system_clock::now());
  // The replica lists its times in whole seconds: a moment after its last change but
  // within that second, and one before it began, hold no state of their own.
  std::filesystem::file_time_type newest{};
  for (const auto& e : fs::recursive_directory_iterator(replica_ + "/generations"))
    if (e.is_regular_file()) newest = std::max(newest, e.last_write_time());
  const auto newest_change = std::chrono::file_clock::to_sys(newest);
  const std::string last_second = utc_text(std::chrono::floor<std::chrono::seconds>(newest_change) +
                                           std::chrono::milliseconds(999));
  const std::string before_start =
      utc_text(std::chrono::system_clock::now() - std::chrono::hours(1));

  struct Case {
    const char* name;
    std::optional<std::string> time;
    std::optional<bool> has_first;  // unset: either (the earliest state's second)
    bool has_second;
    const char* says;
  } cases[] = {{"as-of", between, true, false, ""},
               {"latest", std::nullopt, true, true, ""},
               // Past the replica's last change the state is the latest one.
               {"after-the-last-change", after, true, true, "nothing changed between"},
               {"within-the-last-second", last_second, true, true, "nothing changed between"},
               // Before the replica began, its earliest state, never an empty data root.
               {"before-the-first-generation", before_start, std::nullopt, false,
                "restoring its earliest state"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = path(c.name);
    const Ran r = recover(root, replica_, path(std::string(c.name) + ".log"), c.time);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quick_check"), std::string::npos) << r.output;
    TestDb db(root + "/PRM/KELVANE.db");
    const auto lines = invoice_lines(db);
    if (c.has_first) {
      EXPECT_EQ(lines.contains(first), *c.has_first);
    }
    if (lines.contains(first)) {
      EXPECT_EQ(lines.at(first), first_parts);
    }
    EXPECT_EQ(lines.contains(second), c.has_second);
  }
}

// Whatever fails, scripts/recover leaves no data root behind for a server to start on
// empty, and says what is missing rather than what Litestream made of it.
TEST_F(Replication, RecoverFailsCleanly) {
  const std::string config = path("s3.yml");
  write_file(config,
             "dbs:\n  - path: /srv/store/PRM/KELVANE.db\n    replicas:\n      - type: s3\n"
             "        bucket: ${KV_TEST_UNSET_BUCKET}\n        path: store/KELVANE.db\n");
  const Ran no_env =
      run({KV_RECOVER, "--root", path("from-s3"), "--config", config}, path("recover-s3.log"));
  EXPECT_EQ(no_env.status, 1);
  EXPECT_NE(no_env.output.find("uses $KV_TEST_UNSET_BUCKET, which is not set"), std::string::npos)
      << no_env.output;
  EXPECT_FALSE(fs::exists(path("from-s3")));

  const Ran nothing = recover(path("from-nothing"), path("no-replica"), path("recover-none.log"));
  EXPECT_EQ(nothing.status, 1);
  EXPECT_FALSE(fs::exists(path("from-nothing"))) << nothing.output;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool has_snapshot(const std::string& replica) {
  std::error_code ec;
  for (const auto& g : fs::directory_iterator(replica + "/generations", ec))
    if (!fs::is_empty(g.path() / "snapshots", ec) && !ec) return true;
  return false;
}

// Every directory and file under `dir` writable by nobody, or by the owner again.
void set_writable(const std::string& dir, bool writable) {
  constexpr auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
  fs::permissions(dir, writable ? fs::perms::owner_write : write, how);
  for (const auto& e : fs::recursive_directory_iterator(dir))
    fs::permissions(e.path(), writable ? fs::perms::owner_write : write, how);
}

class Watched : public Replication {
 protected:
  // The server running Litestream itself as its child, replicating to replica_ and
  // watched through a metrics endpoint on a free port.
  std::vector<std::string> watched() const {
    const std::string config = path("watched.yml");
    write_file(config, fmt::format("addr: 127.0.0.1:{}\n"
                                   "dbs:\n"
                                   "  - path: {}\n"
                                   "    monitor-interval: 100ms\n"
                                   "    replicas:\n"
                                   "      - type: file\n"
                                   "        path: {}\n"
                                   "        sync-interval: 250ms\n",
                                   free_port(), live_db(), replica_));
    return {"--litestream-config=" + config, std::string("--litestream=") + KV_LITESTREAM};
  }
  static boost::json::object replication(HttpConnection& http) {
    const HttpResponse r = http.get("/api/system/replication");
    EXPECT_EQ(r.status, 200) << r.body;
    return parse(r).as_object();
  }
  static std::string state(HttpConnection& http) {
    return replication(http).at("state").as_string().c_str();
  }
};

// The replica's directory turns read-only for 20 s under a counter's load, after which
// Litestream v0.3.13 would never ship again: the watchdog raises the alarm on its route
// and in the log, restarts Litestream until the target takes writes again, and then
// every acknowledged posting reaches the replica.
TEST_F(Watched, AStalledReplicaIsSeenAndReplicationResumes) {
  Server server(live_, false, path("server.log"), watched(), true);
  ASSERT_TRUE(wait_until([&] { return has_snapshot(replica_); }, 60s)) << server.process().log();
  HttpConnection http(server.port());
  ASSERT_TRUE(wait_until([&] { return state(http) == "ok"; }, 30s)) << server.process().log();

  std::atomic<bool> stop{false};
  std::vector<Posting> posted;
  // Eight counters, a sale every half second each.
  std::thread load([&] { posted = post_sales(server.port(), 8, INT_MAX, stop, 500ms); });
  std::this_thread::sleep_for(2s);
  set_writable(replica_, false);
  const auto stalled_at = Clock::now();
  const bool seen = wait_until([&] { return state(http) == "alarm"; }, 40s);
  const auto seen_at = Clock::now();
  std::this_thread::sleep_for(stalled_at + 20s - Clock::now());
  set_writable(replica_, true);
  const auto back_at = Clock::now();
  const bool resumed = wait_until([&] { return state(http) == "ok"; }, 90s);
  const auto resumed_at = Clock::now();
  stop = true;
  load.join();
  ASSERT_TRUE(seen) << server.process().log();
  ASSERT_TRUE(resumed) << server.process().log();
  const std::string log = server.process().log();
  EXPECT_NE(log.find(">> REPLICATION ALARM: the replica is"), std::string::npos) << log;
  EXPECT_NE(log.find(">> REPLICATION: the replica caught up"), std::string::npos) << log;
  EXPECT_GE(replication(http).at("restarts").as_int64(), 1);
  ASSERT_GT(posted.size(), 100u);
  // After a restart Litestream ships the stalled backlog first; on a loaded machine that
  // has taken more than 10 s.
  ASSERT_TRUE(
      wait_until([&] { return replication(http).at("lag_seconds").to_number<double>() == 0; }, 30s))
      << server.process().log();
  std::this_thread::sleep_for(2 * kSyncInterval);

  const Ran r = recover(path("restored"), replica_, path("recover.log"));
  ASSERT_EQ(r.status, 0) << r.output;
  TestDb db(path("restored") + "/PRM/KELVANE.db");
  const auto lines = invoice_lines(db);
  expect_every_posting(lines, posted, "the replica");
  std::printf(
      "%zu postings; stall seen after %.1f s, replication resumed %.1f s after the target "
      "took writes again\n",
      posted.size(), std::chrono::duration<double>(seen_at - stalled_at).count(),
      std::chrono::duration<double>(resumed_at - back_at).count());
}

// A restore from the backup page while Litestream runs: the replica restored right after
// is the restored database with the sales made after it, and neither the backup nor the
// restore carries Litestream's own state.
TEST_F(Watched, RestoreFromTheBackupPageKeepsTheReplicaWhole) {
  Server server(live_, false, path("server.log"), watched());
  ASSERT_TRUE(wait_until([&] { return has_snapshot(replica_); }, 60s)) << server.process().log();
  HttpConnection http(server.port());
  auto post = [&](int n) {
    std::vector<std::string> parts;
    const HttpResponse r = http.request("POST", "/api/invoice/psi", sale(n, parts));
    EXPECT_EQ(r.status, 200) << r.body;
    return parts.front();
  };
  const std::string kept = post(1);
  std::this_thread::sleep_for(kSyncInterval);  // Litestream's folder holds its log copy
  const HttpResponse backup = http.get("/api/system/xbu_backup?path=" + path("backup"));
  EXPECT_NE(backup.body.find("data: DONE"), std::string::npos) << backup.body;
  EXPECT_EQ(backup.body.find("ERROR"), std::string::npos) << backup.body;
  EXPECT_EQ(backup.body.find("litestream"), std::string::npos) << backup.body;
  EXPECT_FALSE(fs::exists(path("backup") + "/PRM/.KELVANE.db-litestream"));
  const std::string undone = post(2);
  // A stale copy of Litestream's state in the backup is never written back.
  fs::create_directories(path("backup") + "/PRM/.KELVANE.db-litestream");
  write_file(path("backup") + "/PRM/.KELVANE.db-litestream/generation", "stale");
  const HttpResponse restore = http.get("/api/system/xbu_restore?path=" + path("backup"));
  EXPECT_NE(restore.body.find("data: DONE"), std::string::npos) << restore.body;
  EXPECT_EQ(restore.body.find("litestream"), std::string::npos) << restore.body;
  const std::string later = post(3);
  ASSERT_TRUE(wait_until(
      [&] {
        const auto r = replication(http);
        return r.at("state").as_string() == "ok" && r.at("lag_seconds").to_number<double>() == 0;
      },
      30s));
  std::this_thread::sleep_for(2 * kSyncInterval);

  const Ran r = recover(path("restored"), replica_, path("recover.log"));
  ASSERT_EQ(r.status, 0) << r.output;
  TestDb db(path("restored") + "/PRM/KELVANE.db");
  std::set<std::string> parts;
  for (const auto& [invoice, lines] : invoice_lines(db)) parts.insert(lines.begin(), lines.end());
  EXPECT_TRUE(parts.contains(kept));
  EXPECT_FALSE(parts.contains(undone));
  EXPECT_TRUE(parts.contains(later));
  EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
}

// With no replicator checkpointing (Litestream down or stalled) the replicated server's
// log stays bounded under constant writes, even with a reader always on it: the valve
// copies it back and truncates it.
TEST(Valve, ReplicatedLogWithoutAReplicatorStaysBounded) {
  const TempDir dir;
  const std::string file = dir.path() + "/KELVANE.db";
  std::string error;
  auto handle = store::Database::open(file, error, true);
  ASSERT_TRUE(handle) << error;
  store::Lease lease = handle->acquire();
  ASSERT_TRUE(
      lease.exec_script("CREATE TABLE filler(b BLOB);"
                        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                        "WHERE i < 1000) INSERT INTO filler SELECT randomblob(3000) FROM c"));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    TestDb db(file);
    while (!stop) {
      db.exec("BEGIN");
      db.scalar("SELECT length(b) FROM filler LIMIT 1");
      std::this_thread::sleep_for(20ms);
      db.exec("COMMIT");
    }
  });
  // 1,000 pages a commit, two and a half times the valve's threshold in all.
  const std::string wal = file + "-wal";
  std::uintmax_t largest = 0;
  bool truncated = false;
  for (int i = 0; i < 5 * store::Checkpointer::kUnreplicated / 2000; ++i) {
    ASSERT_TRUE(lease.exec("UPDATE filler SET b = randomblob(3000)"));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(wal, ec);
    truncated = truncated || size < largest;
    largest = std::max(largest, size);
  }
  stop = true;
  reader.join();
  constexpr std::uintmax_t kFrame = 4096 + 24;
  EXPECT_TRUE(truncated);
  // The valve's threshold, one truncation a reader delayed, and the commit on top.
  EXPECT_LT(largest,
            (store::Checkpointer::kUnreplicated + 2 * store::Checkpointer::kPages) * kFrame);
  std::printf("largest log %.0f MB (valve at %.0f MB)\n", largest / 1e6,
              store::Checkpointer::kUnreplicated * kFrame / 1e6);
}

// An S3-compatible server of the test's own on the loopback, its objects under `dir`.
class S3Server {
 public:
  S3Server(std::string dir, int port) : dir_(std::move(dir)), port_(port) { start(); }
  void start() {
    process_.emplace(
        std::vector<std::string>{"/usr/bin/env", "node", KV_S3RVER, "--directory",
                                 dir_ + "/objects", "--address", "127.0.0.1", "--port",
                                 std::to_string(port_), "--configure-bucket", "kelvane"},
        dir_ + "/s3rver.log");
    const auto until = Clock::now() + 60s;
    while (!listening()) {
      if (Clock::now() > until || !process_->running())
        throw std::runtime_error("s3rver did not start:\n" + process_->log());
      std::this_thread::sleep_for(100ms);
    }
  }
  // Gone at once, as a bucket's service goes down.
  void stop() { process_.reset(); }
  int port() const { return port_; }

 private:
  bool listening() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }
  std::string dir_;
  int port_;
  std::optional<Child> process_;
};

// The bucket's service goes down under a counter's load and a large update (8 MB of
// incompressible rows, a segment past S3's single-upload size) waits to be shipped: the
// watchdog raises the alarm and restarts Litestream, replication resumes once the service
// is back, and the bucket restored holds every acknowledged posting and the update.
TEST_F(Watched, AnS3OutageWithALargeSegmentWaitingIsCaughtUp) {
  if (::access(KV_S3RVER, R_OK) != 0 || std::system("node --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node or s3rver (" KV_S3RVER
                    ") is missing; scripts/install-deps installs "
                    "them; S3 test skipped";
  fs::create_directories(path("s3/objects"));
  S3Server s3(path("s3"), free_port());
  const std::string config = path("s3.yml");
  write_file(config, fmt::format("addr: 127.0.0.1:{}\n"
                                 "dbs:\n"
                                 "  - path: {}\n"
                                 "    monitor-interval: 100ms\n"
                                 "    replicas:\n"
                                 "      - type: s3\n"
                                 "        bucket: kelvane\n"
                                 "        path: store/KELVANE.db\n"
                                 "        endpoint: http://127.0.0.1:{}\n"
                                 "        region: us-east-1\n"
                                 "        force-path-style: true\n"
                                 "        access-key-id: S3RVER\n"
                                 "        secret-access-key: S3RVER\n"
                                 "        sync-interval: 250ms\n",
                                 free_port(), live_db(), s3.port()));
  Server server(live_, false, path("server.log"),
                {"--litestream-config=" + config, std::string("--litestream=") + KV_LITESTREAM});
  // s3rver keeps the bucket's objects in its directory, each under its key.
  const std::string objects = path("s3/objects/kelvane/store/KELVANE.db");
  ASSERT_TRUE(wait_until([&] { return has_snapshot(objects); }, 60s)) << server.process().log();
  HttpConnection http(server.port());
  ASSERT_TRUE(wait_until([&] { return state(http) == "ok"; }, 60s)) << server.process().log();

  std::atomic<bool> stop{false};
  std::vector<Posting> posted;
  std::thread load([&] { posted = post_sales(server.port(), 8, INT_MAX, stop, 500ms); });
  std::this_thread::sleep_for(2s);
  s3.stop();
  {
    TestDb db(live_db());
    db.exec(
        "CREATE TABLE ballast(b BLOB); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM c WHERE i < 8) INSERT INTO ballast SELECT randomblob(1000000) FROM c");
  }
  const auto down_at = Clock::now();
  const bool seen = wait_until([&] { return state(http) == "alarm"; }, 40s);
  const auto seen_at = Clock::now();
  s3.start();
  const auto back_at = Clock::now();
  const bool resumed = wait_until([&] { return state(http) == "ok"; }, 120s);
  const auto resumed_at = Clock::now();
  stop = true;
  load.join();
  ASSERT_TRUE(seen) << server.process().log();
  ASSERT_TRUE(resumed) << server.process().log();
  EXPECT_GE(replication(http).at("restarts").as_int64(), 1);
  ASSERT_GT(posted.size(), 50u);
  ASSERT_TRUE(wait_until(
      [&] { return replication(http).at("lag_seconds").to_number<double>() == 0; }, 30s));
  std::this_thread::sleep_for(2 * kSyncInterval);

  // s3rver answers a listing by delimiter without the common prefixes Litestream finds a
  // replica's generations by, so the bucket is restored from s3rver's objects, each under
  // its key: a directory replica of the same bytes.
  constexpr std::string_view kStored = "._S3rver_object";
  for (const auto& e : fs::recursive_directory_iterator(objects)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || !name.ends_with(kStored)) continue;
    const fs::path key = fs::relative(e.path().parent_path(), objects) /
                         name.substr(0, name.size() - kStored.size());
    fs::create_directories((fs::path(path("bucket")) / key).parent_path());
    fs::copy_file(e.path(), fs::path(path("bucket")) / key);
  }
  const Ran r = recover(path("restored"), path("bucket"), path("recover.log"));
  ASSERT_EQ(r.status, 0) << r.output;
  TestDb db(path("restored") + "/PRM/KELVANE.db");
  EXPECT_EQ(db.scalar("SELECT SUM(length(b)) FROM ballast"), "8000000");
  const auto lines = invoice_lines(db);
  expect_every_posting(lines, posted, "the bucket");
  std::printf(
      "%zu postings; outage seen after %.1f s, replication resumed %.1f s after the "
      "service was back, %lld restarts\n",
      posted.size(), std::chrono::duration<double>(seen_at - down_at).count(),
      std::chrono::duration<double>(resumed_at - back_at).count(),
      static_cast<long long>(replication(http).at("restarts").as_int64()));
}

// The data root is never overwritten, least of all a live one.
TEST_F(Replication, RecoverRefusesADataRootThatHoldsADatabase) {
  Server server(live_, true, path("server.log"));
  Replicator litestream(live_db(), replica_, dir_.path());
  const auto before = fs::last_write_time(live_db());
  const Ran live = recover(live_, replica_, path("recover-live.log"));
  EXPECT_EQ(live.status, 1);
  EXPECT_NE(live.output.find("is in use by process"), std::string::npos) << live.output;

  const std::string stale = path("stale");
  make_root(stale);
  write_file(stale + "/PRM/KELVANE.db-wal", "left from before");
  const Ran other = recover(stale, replica_, path("recover-stale.log"));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.output.find("already exists"), std::string::npos) << other.output;
  EXPECT_FALSE(fs::exists(stale + "/PRM/KELVANE.db"));
  EXPECT_EQ(fs::last_write_time(live_db()), before);
}

// The rows of every table of the server's, in rowid order.
std::map<std::string, std::vector<std::vector<std::optional<std::string>>>> tables(TestDb& db) {
  std::map<std::string, std::vector<std::vector<std::optional<std::string>>>> out;
  for (const auto& row :
       db.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
               "'sqlite_%' AND name NOT LIKE '\\_litestream%' ESCAPE '\\'")) {
    const std::string name = row[0].value_or("");
    out[name] = db.rows("SELECT * FROM \"" + name + "\" ORDER BY rowid");
  }
  return out;
}

// With --replicated the log is never truncated or restarted under Litestream, not even by
// a backup from the backup page: after 10,000 postings the replica is still the one
// unbroken generation it began with, and restored it equals the live database row for
// row.
TEST_F(Replication, ReplicatedServerNeverTruncatesTheLogUnderLitestream) {
  constexpr int kPostings = 10000;
  Server server(live_, true, path("server.log"));
  Replicator litestream(live_db(), replica_, dir_.path());
  std::atomic<bool> stop{false};
  std::vector<Posting> posted;
  std::thread load([&] { posted = post_sales(server.port(), 8, kPostings, stop); });
  std::this_thread::sleep_for(2s);
  {
    HttpConnection http(server.port());
    const HttpResponse backup =
        http.get("/api/system/xbu_backup?path=" + path("backup"));  // checkpoints on the way
    EXPECT_NE(backup.body.find("data: DONE"), std::string::npos) << backup.body;
  }
  load.join();
  ASSERT_EQ(posted.size(), static_cast<std::size_t>(kPostings));
  std::this_thread::sleep_for(3 * kSyncInterval);  // the last postings reach the replica

  EXPECT_EQ(litestream.generations().size(), 1u) << litestream.process().log();
  const std::string restored = path("restored");
  const Ran r = recover(restored, replica_, path("recover.log"));
  ASSERT_EQ(r.status, 0) << r.output;
  TestDb live(live_db());
  TestDb copy(restored + "/PRM/KELVANE.db");
  const auto want = tables(live);
  const auto got = tables(copy);
  ASSERT_TRUE(want.contains("sales_items"));
  EXPECT_EQ(want.at("sales_history").size(), static_cast<std::size_t>(kPostings));
  for (const auto& [name, rows] : want) {
    ASSERT_TRUE(got.contains(name)) << name;
    EXPECT_TRUE(got.at(name) == rows)
        << name << ": " << got.at(name).size() << " rows restored, " << rows.size() << " live";
  }
  EXPECT_EQ(got.size(), want.size());
}

}  // namespace
}  // namespace kv::test
