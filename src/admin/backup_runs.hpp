#pragma once
// One backup at a time, and how the last one ended.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kv::admin {

inline constexpr std::string_view kBackupRunning = "a backup is already running";

// How the last backup ended.
struct BackupOutcome {
  bool ok = false;
  int failed_files = 0;
  std::string error;     // the first failure, when there was one
  std::string finished;  // local time, MM/DD/YYYY HH:MM:SS
};

// One backup at a time, and how the last one ended: shared by the on-demand route, the
// timed task and the status route. A second backup while one runs is refused rather than
// queued: several at once only slow each other and the writers.
class BackupRuns {
 public:
  // The running backup; the next may start once it goes.
  class Run {
   public:
    explicit Run(BackupRuns* runs) : runs_(runs) {}
    Run(Run&& other) noexcept : runs_(std::exchange(other.runs_, nullptr)) {}
    Run& operator=(Run&&) = delete;
    ~Run();
    void finish(BackupOutcome outcome);

   private:
    BackupRuns* runs_;
  };
  // Nothing while another backup runs.
  std::optional<Run> start();
  // Records a backup that never started (a refused drive of the timed backup).
  void record(BackupOutcome outcome);

  struct State {
    bool running = false;
    std::optional<BackupOutcome> last;  // none since the server started
  };
  State state() const;

 private:
  mutable std::mutex mu_;
  bool running_ = false;
  std::optional<BackupOutcome> last_;
};

}  // namespace kv::admin
