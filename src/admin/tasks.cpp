// The background tasks' threads: the timed backup and the year-end rollover.
#include "admin/tasks.hpp"

#include "admin/timed_backup.hpp"
#include "admin/year_end.hpp"

namespace kv::admin {

// The threads start while the members are being built, so config_ and backups_ are declared before
// backup_ and are ready when its lambda reads them; `clock` is captured by reference and must
// outlive this object.
BackgroundTasks::BackgroundTasks(const ServerConfig& config, Clock& clock,
                                 std::shared_ptr<BackupRuns> backups)
    : config_(config),
      backups_(std::move(backups)),
      backup_([this, &clock](std::stop_token stop) {
        spawnBackgroundBackupScheduler(config_, clock, *backups_, stop);
      }),
      year_end_([&clock](std::stop_token stop) { startEOYScheduler(clock, stop); }) {}

BackgroundTasks::~BackgroundTasks() {
  // Both stops are requested before either jthread's destructor joins, so the two threads wind
  // down together rather than one after the other.
  backup_.request_stop();
  year_end_.request_stop();
}

std::unique_ptr<BackgroundTasks> start_background_tasks(const ServerConfig& config,
                                                        std::shared_ptr<BackupRuns> backups) {
  Clock& shared = clock();
  // The catch-up runs on the calling thread before either task exists, so it cannot overlap the
  // rollover task.
  catch_up_rollover(shared);
  return std::make_unique<BackgroundTasks>(config, shared, std::move(backups));
}

}  // namespace kv::admin
