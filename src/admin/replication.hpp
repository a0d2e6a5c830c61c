#pragma once
// Litestream as the server's own child, and the watchdog over it. Litestream v0.3.13 stops
// shipping for good after one failed write to its replica while it goes on copying and
// checkpointing the log, logs nothing and ignores SIGTERM; only a restart ships again.
// The server watches the replica's position against Litestream's own copy of the log
// (both from Litestream's metrics endpoint, the configuration's `addr`) and restarts it
// when the replica falls behind.
#include "common/config.hpp"
#include "common/json.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <sys/types.h>

namespace kv::admin {

// Where a log frame stands: the index of Litestream's copy of the log and the byte offset
// in it, ordered as the log is written.
using LogPosition = std::pair<long long, long long>;

// What Litestream's metrics say of the watched database: its copy of the log, and the
// replica furthest behind (none until a replica has shipped since Litestream started).
struct LitestreamMetrics {
  LogPosition shadow{-1, -1};
  std::optional<LogPosition> replica;
};
// Reads the Prometheus text of Litestream's metrics endpoint; nullopt without the shadow
// position.
std::optional<LitestreamMetrics> parse_litestream_metrics(std::string_view text);
// The metrics endpoint a Litestream configuration names (its top-level `addr`, ":9090"
// meaning the loopback), or empty.
std::string litestream_metrics_address(std::string_view config_text);

class Replication {
 public:
  // How far behind the replica may fall while the database changes before Litestream is
  // restarted. Restarts that bring no progress wait twice as long each time, up to
  // kMaxStall, so that a long first snapshot is not cut short for ever.
  static constexpr std::chrono::seconds kStallAfter{10};
  static constexpr std::chrono::seconds kMaxStall{60};
  // How long a stop may take before Litestream is killed.
  static constexpr std::chrono::seconds kStopGrace{3};
  static constexpr std::chrono::milliseconds kPoll{500};

  // With a Litestream configuration in `config`, starts Litestream and the watchdog;
  // otherwise the object only reports. nullptr after a fatal line when the configuration
  // names no metrics endpoint.
  static std::shared_ptr<Replication> start(const ServerConfig& config);
  explicit Replication(const ServerConfig& config);
  Replication(const Replication&) = delete;
  Replication& operator=(const Replication&) = delete;
  ~Replication();  // ends the watchdog, then Litestream

  // Runs `work` with Litestream stopped. When `work` replaced the database file,
  // Litestream's copy of the old log is dropped, so that it starts a new generation
  // from the new file rather than one whose snapshot reads a file half replaced.
  void paused(const std::function<void()>& work);

  // GET /api/system/replication: state ("off", "unwatched", "starting", "ok", "alarm"),
  // lag_seconds, restarts and the last alarm line.
  json::OrderedObject status() const;

 private:
  struct Sample {
    std::chrono::steady_clock::time_point seen;
    LogPosition shadow;
  };
  void run(std::stop_token stop);
  void tick(std::stop_token stop);
  void spawn();
  void end_child();
  void restart(const std::string& why);
  void alarm(const std::string& line);
  std::optional<LitestreamMetrics> fetch_metrics() const;

  const ServerConfig config_;
  std::string metrics_address_;  // host:port
  mutable std::mutex mu_;
  std::condition_variable_any wake_;
  int pause_requests_ = 0;
  bool paused_ = false;
  bool fresh_generation_ = false;
  // The watchdog thread's own: only it forks, waits for and signals the child.
  pid_t child_ = -1;
  std::chrono::steady_clock::time_point next_spawn_{};
  std::chrono::seconds spawn_backoff_{1};
  std::deque<Sample> unshipped_;  // positions of Litestream's copy the replica lacks
  std::optional<LogPosition> last_shadow_;
  std::optional<LogPosition> last_replica_;
  std::chrono::steady_clock::time_point last_answer_{};
  std::chrono::steady_clock::time_point last_restart_{};
  std::chrono::seconds stall_limit_ = kStallAfter;
  std::uint64_t frames_at_answer_ = 0;
  // Shown by status(), under mu_.
  std::string state_;
  double lag_ = 0;
  int restarts_ = 0;
  std::string last_alarm_;
  std::jthread thread_;
};

}  // namespace kv::admin
