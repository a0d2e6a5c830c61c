#pragma once
// The two background tasks of the server: the timed backup and the year-end rollover.
#include "admin/backup_runs.hpp"
#include "common/clock.hpp"
#include "common/config.hpp"

#include <memory>
#include <thread>

namespace kv::admin {

// Runs both tasks on threads of their own until it goes.
class BackgroundTasks {
 public:
  BackgroundTasks(const ServerConfig& config, Clock& clock, std::shared_ptr<BackupRuns> backups);
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;
  ~BackgroundTasks();  // stops and joins both

 private:
  ServerConfig config_;
  std::shared_ptr<BackupRuns> backups_;
  std::jthread backup_;
  std::jthread year_end_;
};

// Catches up a missed year-end rollover, then starts the tasks on the shared clock. The
// timed backup takes its turn among `backups`.
std::unique_ptr<BackgroundTasks> start_background_tasks(const ServerConfig& config,
                                                        std::shared_ptr<BackupRuns> backups);

}  // namespace kv::admin
