// Continuous replication with Litestream: the built server and Litestream each run in a
// process of their own over a temporary data root, Litestream replicating to a
// directory, and the database comes back through scripts/recover.
#include "support/http_client.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fcntl.h>
#include <signal.h>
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
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a store may lose when its machine dies: a posting acknowledged longer ago than
// this is in the replica. deploy/litestream.yml (and the replication below) looks at
// the log every 100 ms and ships new frames every 500 ms to keep that promise.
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
  Child(std::vector<std::string> args, std::string log) : log_(std::move(log)) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {  // only async-signal-safe calls until exec
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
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
  Server(const std::string& root, bool replicated, const std::string& log)
      : process_(args(root, replicated), log) {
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
  static std::vector<std::string> args(const std::string& root, bool replicated) {
    std::vector<std::string> a = {KV_SERVER_EXE, "--port=0", "--root=" + root,
                                  "--web-root=" + root};
    if (replicated) a.emplace_back("--replicated");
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
                                   "        sync-interval: 500ms\n",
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
  for (const Posting& p : acknowledged) {
    auto it = lines.find(p.invoice);
    ASSERT_NE(it, lines.end()) << "acknowledged invoice " << p.invoice << " is gone";
    EXPECT_EQ(it->second, p.parts) << "invoice " << p.invoice;
  }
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

  struct Case {
    const char* name;
    std::optional<std::string> time;
    bool has_second;
  } cases[] = {{"as-of", between, false},
               {"latest", std::nullopt, true},
               // Past the replica's last change the state is the latest one.
               {"after-the-last-change", after, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = path(c.name);
    const Ran r = recover(root, replica_, path(std::string(c.name) + ".log"), c.time);
    ASSERT_EQ(r.status, 0) << r.output;
    TestDb db(root + "/PRM/KELVANE.db");
    const auto lines = invoice_lines(db);
    ASSERT_TRUE(lines.contains(first));
    EXPECT_EQ(lines.at(first), first_parts);
    EXPECT_EQ(lines.contains(second), c.has_second);
  }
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
