/*
 * Runs Litestream as a child process beside the server and watches it. Replication::start reads
 * the Litestream configuration for its top-level metrics address and starts a worker thread. The
 * worker spawns `litestream replicate -config ...` and polls /metrics every kPoll. It measures lag
 * as the age of the oldest shadow-log position the slowest replica has not reached, and restarts
 * the child when it exits or stalls. paused lets a caller stop the child, run work, and then start
 * it again; if the database file was replaced meanwhile, Litestream's state directory is wiped
 * first. The fields shared with callers are guarded by mu_ and signalled through wake_, while the
 * child and the lag marks are handled on the worker thread.
 */
#include "admin/replication.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "store/db.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace kv::admin {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A socket closed on every path.
class Socket {
 public:
  // Takes ownership of the descriptor; a negative one, from a failed socket(), is never closed.
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// One GET over HTTP/1.0 to host:port; the body, or nullopt.
std::optional<std::string> http_get(const std::string& address, const std::string& target) {
  // The split is at the last colon, so "[::1]:9090" gives host "[::1]" (unbracketed below to
  // "::1") and port "9090"; ":9090" leaves an empty host, which becomes 127.0.0.1.
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "127.0.0.1";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return std::nullopt;
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
  // Only the first address getaddrinfo returns is tried.
  Socket sock(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
  if (sock.get() < 0) return std::nullopt;
  // A Litestream that hangs must not hang the watchdog.
  timeval limit{2, 0};
  ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(sock.get(), found->ai_addr, found->ai_addrlen) != 0) return std::nullopt;
  // HTTP/1.0 makes the server close the connection after its reply, which is what ends the read
  // loop below (recv returning 0).
  const std::string request = "GET " + target + " HTTP/1.0\r\nHost: " + address + "\r\n\r\n";
  if (::send(sock.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return std::nullopt;
  std::string reply;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  // The status line must hold " 200 " within its first characters; "HTTP/1.1 200 OK" has it at
  // position 8, and a missing match gives npos, which is also over 12.
  if (!reply.starts_with("HTTP/1.") || reply.find(" 200 ") > 12) return std::nullopt;
  const auto body = reply.find("\r\n\r\n");
  if (body == std::string::npos) return std::nullopt;
  return reply.substr(body + 4);
}

// Turns a waitpid status into log text, such as "exit status 127" or "signal 9".
std::string exit_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal {}", WTERMSIG(status));
  return "ended";
}

// The database file's identity: a restore renames a new file into place.
std::pair<dev_t, ino_t> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

// Litestream's private state beside the database: PRM/.KELVANE.db-litestream.
fs::path litestream_state_dir(const std::string& database) {
  const fs::path db(database);
  return db.parent_path() / ("." + db.filename().string() + "-litestream");
}

}  // namespace

// Reads Prometheus text lines of the form name{labels} value. A line without braces is skipped, so
// the shadow gauges must carry labels too. The result is nullopt unless both shadow gauges appear.
// Replicas are told apart by their exact label text, and only those with both an index and an
// offset count.
std::optional<LitestreamMetrics> parse_litestream_metrics(std::string_view text) {
  long long shadow_index = -1, shadow_size = -1;
  // Per replica (by its labels): index and offset.
  std::vector<std::pair<std::string, LogPosition>> replicas;
  auto replica = [&](std::string labels) -> LogPosition& {
    for (auto& [name, pos] : replicas)
      if (name == labels) return pos;
    replicas.push_back({std::move(labels), {-1, -1}});
    return replicas.back().second;
  };
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto brace = line.find('{');
    const auto close = line.rfind('}');
    if (brace == std::string_view::npos || close == std::string_view::npos || close < brace)
      continue;
    const std::string_view name = line.substr(0, brace);
    const std::string labels(line.substr(brace, close - brace + 1));
    // Gauges print large values in exponent form (1.845792e+06).
    const std::string value_text(trim(line.substr(close + 1)));
    char* parsed_end = nullptr;
    const double value = std::strtod(value_text.c_str(), &parsed_end);
    if (parsed_end == value_text.c_str() || !std::isfinite(value)) continue;
    // Values are rounded to whole numbers, so "1.845792e+06" becomes 1845792.
    const auto whole = static_cast<long long>(std::llround(value));
    if (name == "litestream_shadow_wal_index")
      shadow_index = whole;
    else if (name == "litestream_shadow_wal_size")
      shadow_size = whole;
    else if (name == "litestream_replica_wal_index")
      replica(labels).first = whole;
    else if (name == "litestream_replica_wal_offset")
      replica(labels).second = whole;
  }
  if (shadow_index < 0 || shadow_size < 0) return std::nullopt;
  LitestreamMetrics metrics;
  metrics.shadow = {shadow_index, shadow_size};
  for (const auto& [labels, pos] : replicas) {
    if (pos.first < 0 || pos.second < 0) continue;
    // The slowest replica sets the position, comparing the index first and then the offset:
    // (5,100) and (4,900) give (4,900).
    if (!metrics.replica || pos < *metrics.replica) metrics.replica = pos;
  }
  return metrics;
}

// Only a line that starts with "addr:" at column zero counts, so indented addr keys inside nested
// blocks are ignored. The first match wins, and an empty string means none was found.
std::string litestream_metrics_address(std::string_view config_text) {
  while (!config_text.empty()) {
    const auto end = config_text.find('\n');
    std::string_view line = config_text.substr(0, end);
    config_text.remove_prefix(end == std::string_view::npos ? config_text.size() : end + 1);
    if (!line.starts_with("addr:")) continue;  // top level only
    line.remove_prefix(5);
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    std::string value = trim(line);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

std::shared_ptr<Replication> Replication::start(const ServerConfig& config) {
  auto replication = std::make_shared<Replication>(config);
  // Without a Litestream configuration there is no worker thread, so paused runs its work directly
  // and the state stays as the constructor set it.
  if (config.litestream_config.empty()) return replication;
  std::ifstream in(config.litestream_config);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    logf("FATAL ERROR: cannot read the Litestream configuration {}", config.litestream_config);
    // nullptr marks a configuration that cannot be used: either the file cannot be read or it has
    // no metrics address.
    return nullptr;
  }
  replication->metrics_address_ = litestream_metrics_address(text.str());
  if (replication->metrics_address_.empty()) {
    logf(
        "FATAL ERROR: the Litestream configuration {} names no metrics endpoint (addr: "
        "127.0.0.1:9090); the server watches replication through it",
        config.litestream_config);
    return nullptr;
  }
  replication->state_ = "starting";
  // The thread holds a raw pointer; the destructor stops and joins it, so it never outlives the
  // object.
  replication->thread_ =
      std::jthread([r = replication.get()](std::stop_token stop) { r->run(stop); });
  logf(">> REPLICATION: Litestream runs beside the server ({}), watched through {}",
       config.litestream_config, replication->metrics_address_);
  return replication;
}

Replication::Replication(const ServerConfig& config)
    : config_(config), state_(config.replicated ? "unwatched" : "off") {}

Replication::~Replication() {
  if (thread_.joinable()) {
    thread_.request_stop();
    // Wakes the worker from any wait so it can see the stop request and end the child before the
    // join.
    wake_.notify_all();
    thread_.join();
  }
}

// Blocks until the worker has ended Litestream and set paused_, then runs the work without the
// lock. Concurrent callers are counted in pause_requests_, and the worker only resumes after the
// last one has decremented it. The file identity is compared around the work, and a change is left
// in fresh_generation_ for the worker to act on.
void Replication::paused(const std::function<void()>& work) {
  if (!thread_.joinable()) {
    work();
    return;
  }
  std::unique_lock lock(mu_);
  ++pause_requests_;
  wake_.notify_all();
  wake_.wait(lock, [this] { return paused_ || !thread_.joinable(); });
  lock.unlock();
  const std::string database = config_.database_path();
  const auto before = file_identity(database);
  work();
  const bool replaced = file_identity(database) != before;
  lock.lock();
  fresh_generation_ = fresh_generation_ || replaced;
  --pause_requests_;
  wake_.notify_all();
}

json::OrderedObject Replication::status() const {
  std::lock_guard lock(mu_);
  json::OrderedObject out;
  out["state"] = state_;
  // Rounded to one decimal: 3.46 s is reported as 3.5.
  out["lag_seconds"] = std::round(lag_ * 10) / 10;
  out["restarts"] = restarts_;
  out["alarm"] = last_alarm_;
  return out;
}

// Logs before taking the lock and then records the line as the last alarm; the state stays "alarm"
// until tick sees a lag of zero.
void Replication::alarm(const std::string& line) {
  log_line(line);
  std::lock_guard lock(mu_);
  state_ = "alarm";
  last_alarm_ = line;
}

// Loop order: a pending pause wins over polling, and each poll runs tick without the lock so that
// status and paused callers are not held up by network I/O.
void Replication::run(std::stop_token stop) {
  spawn();
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (pause_requests_ > 0) {
      lock.unlock();
      end_child();
      lock.lock();
      paused_ = true;
      wake_.notify_all();
      // The wait also returns on a stop request, which is checked right after.
      wake_.wait(lock, stop, [this] { return pause_requests_ == 0; });
      paused_ = false;
      if (stop.stop_requested()) break;
      // The flag is cleared as it is read, so the state directory is wiped once per replacement,
      // not at every pause.
      const bool fresh = std::exchange(fresh_generation_, false);
      lock.unlock();
      if (fresh) {
        std::error_code ec;
        fs::remove_all(litestream_state_dir(config_.database_path()), ec);
        log_line(">> REPLICATION: the database was replaced; Litestream starts a new generation");
      }
      spawn();
      lock.lock();
      continue;
    }
    // Sleeps for up to kPoll but returns early on a pause request or a stop request, so a restore
    // does not wait a whole poll.
    wake_.wait_for(lock, stop, kPoll, [this] { return pause_requests_ > 0; });
    if (stop.stop_requested() || pause_requests_ > 0) continue;
    lock.unlock();
    tick(stop);
    lock.lock();
  }
  lock.unlock();
  end_child();
}

void Replication::spawn() {
  // argv is built before fork, so the child needs no allocation before exec.
  const std::vector<std::string> args = {config_.litestream, "replicate", "-config",
                                         config_.litestream_config};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {  // only async-signal-safe calls until exec
    // Ends with the server (this thread), however the server ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before PR_SET_PDEATHSIG took effect, the child is already orphaned and
    // leaves at once.
    if (::getppid() != parent) ::_exit(0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // A new Litestream reports no replica position until it ships something new, so marks
  // of the last one would wait for a position that never comes once the database is still:
  // an endless lag and a restart every stall limit.
  unshipped_.clear();
  last_shadow_.reset();
  last_replica_.reset();
  const auto now = Clock::now();
  last_restart_ = now;
  last_answer_ = now;
  // The current log frame count becomes the baseline that tick compares against when Litestream
  // does not answer.
  if (auto handle = store::db()) frames_at_answer_ = handle->log_frames();
  // On a fork failure child_ stays unset, so tick tries again once next_spawn_ has passed.
  if (pid < 0) {
    alarm(fmt::format(">> REPLICATION ALARM: cannot start Litestream: {}", std::strerror(errno)));
    next_spawn_ = now + spawn_backoff_;
    return;
  }
  child_ = pid;
}

// Sends SIGTERM and polls every 20 ms for up to kStopGrace; after that it sends SIGKILL and waits
// blocking, so the child is always reaped.
void Replication::end_child() {
  if (child_ <= 0) return;
  ::kill(child_, SIGTERM);
  int status = 0;
  const auto until = Clock::now() + kStopGrace;
  while (::waitpid(child_, &status, WNOHANG) == 0) {
    if (Clock::now() >= until) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      logf(">> REPLICATION: Litestream did not stop within {} s of SIGTERM; killed",
           kStopGrace.count());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child_ = -1;
}

void Replication::restart(const std::string& why) {
  alarm(why);
  end_child();
  {
    std::lock_guard lock(mu_);
    ++restarts_;
  }
  spawn();
}

std::optional<LitestreamMetrics> Replication::fetch_metrics() const {
  const auto body = http_get(metrics_address_, "/metrics");
  return body ? parse_litestream_metrics(*body) : std::nullopt;
}

void Replication::tick(std::stop_token stop) {
  auto now = Clock::now();
  if (child_ > 0) {
    int status = 0;
    // Reaps a child that has ended. The retry delay doubles each time (1, 2, 4 … 30 s at most) and
    // goes back to 1 s once the replica catches up.
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      alarm(fmt::format(">> REPLICATION ALARM: Litestream ended ({}); starting it again in {} s",
                        exit_text(status), spawn_backoff_.count()));
      next_spawn_ = now + spawn_backoff_;
      spawn_backoff_ = std::min(spawn_backoff_ * 2, std::chrono::seconds(30));
      std::lock_guard lock(mu_);
      ++restarts_;
    }
  }
  if (child_ <= 0) {
    if (now >= next_spawn_ && !stop.stop_requested()) spawn();
    return;
  }

  auto handle = store::db();
  // Without a database handle the frame count falls back to the last baseline, so "changed while
  // silent" cannot fire.
  const std::uint64_t frames = handle ? handle->log_frames() : frames_at_answer_;
  std::chrono::duration<double> lag{0};
  if (const auto metrics = fetch_metrics()) {
    now = Clock::now();
    last_answer_ = now;
    frames_at_answer_ = frames;
    // Litestream's copy of the log moved: a new change waits for the replica. A copy that
    // went back began a new generation, which ships from its own snapshot. The first
    // answer after a start only sets the mark: Litestream reports no replica position
    // until it has shipped something new.
    if (last_shadow_ && metrics->shadow < *last_shadow_) unshipped_.clear();
    if (last_shadow_ && metrics->shadow > *last_shadow_)
      unshipped_.push_back({now, metrics->shadow});
    last_shadow_ = metrics->shadow;
    if (metrics->replica) {
      // Drops every pending shadow position the replica has reached. The lag is then the age of
      // the oldest one left: a shadow move seen at t=10 and still unshipped at t=13 gives 3 s.
      while (!unshipped_.empty() && unshipped_.front().shadow <= *metrics->replica)
        unshipped_.pop_front();
      // Any replica progress resets the stall limit to its first value.
      if (last_replica_ && *metrics->replica != *last_replica_) stall_limit_ = kStallAfter;
      last_replica_ = metrics->replica;
    }
    if (!unshipped_.empty()) lag = now - unshipped_.front().seen;
  } else if (frames != frames_at_answer_) {
    // Litestream does not answer while the database changes.
    lag = now - last_answer_;
  }
  const double seconds = lag.count();
  bool caught_up = false;
  {
    std::lock_guard lock(mu_);
    lag_ = seconds;
    // The state becomes "ok" only at a lag of exactly zero; the catch-up is logged only when
    // leaving "alarm", not when leaving "starting".
    if (seconds == 0 && state_ != "ok") {
      caught_up = state_ == "alarm";
      state_ = "ok";
    }
  }
  if (caught_up) {
    log_line(">> REPLICATION: the replica caught up; replicating again");
    spawn_backoff_ = std::chrono::seconds(1);
    stall_limit_ = kStallAfter;
  }
  // A restart needs the lag to be at least kStallAfter and at least stall_limit_ since the last
  // start. The limit then doubles, up to kMaxStall, until the replica moves again.
  if (seconds >= static_cast<double>(kStallAfter.count()) && now - last_restart_ >= stall_limit_) {
    restart(fmt::format(
        ">> REPLICATION ALARM: the replica is {:.0f} s behind the database; restarting Litestream",
        seconds));
    // Another restart without progress waits longer: a long first snapshot must finish.
    stall_limit_ =
        std::min(stall_limit_ * 2, std::chrono::duration_cast<std::chrono::seconds>(kMaxStall));
  }
}

}  // namespace kv::admin
