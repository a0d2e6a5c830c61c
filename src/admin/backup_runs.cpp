// One backup at a time, and how the last one ended.
#include "admin/backup_runs.hpp"

namespace kv::admin {

BackupRuns::Run::~Run() {
  if (runs_ == nullptr) return;
  std::lock_guard lock(runs_->mu_);
  runs_->running_ = false;
}

void BackupRuns::Run::finish(BackupOutcome outcome) {
  runs_->record(std::move(outcome));
}

std::optional<BackupRuns::Run> BackupRuns::start() {
  std::lock_guard lock(mu_);
  if (running_) return std::nullopt;
  running_ = true;
  return Run(this);
}

void BackupRuns::record(BackupOutcome outcome) {
  std::lock_guard lock(mu_);
  last_ = std::move(outcome);
}

BackupRuns::State BackupRuns::state() const {
  std::lock_guard lock(mu_);
  return {running_, last_};
}

}  // namespace kv::admin
