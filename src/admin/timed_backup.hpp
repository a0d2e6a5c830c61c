#pragma once
// The timed backup: at the set minute of every day, to the set drive.
#include "admin/backup_runs.hpp"
#include "common/clock.hpp"
#include "common/config.hpp"

#include <stop_token>

namespace kv::admin {

// The timed backup task, `spawnBackgroundBackupScheduler`: checks every 30 s of `clock`.
void spawnBackgroundBackupScheduler(const ServerConfig& config, Clock& clock, BackupRuns& runs,
                                    std::stop_token stop);

}  // namespace kv::admin
