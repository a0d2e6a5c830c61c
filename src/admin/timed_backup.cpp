// The timed backup task.
#include "admin/timed_backup.hpp"

#include "admin/backup.hpp"
#include "admin/copy_paths.hpp"
#include "admin/snapshot.hpp"
#include "admin/sql.hpp"
#include "common/log.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>

namespace kv::admin {

// Wakes every 30 s of `clock` until `stop` and rereads backup_time and backup_drive on each pass,
// so edits take effect without a restart. A run fires only when the local time formatted as
// zero-padded HH:MM equals the setting exactly: "07:05" matches, "7:05" never does.
void spawnBackgroundBackupScheduler(const ServerConfig& config, Clock& clock, BackupRuns& runs,
                                    std::stop_token stop) {
  using namespace std::chrono_literals;
  while (clock.sleep_for(30s, stop)) {
    std::string time, drive;
    {
      // The lease lives only in this block, so no connection is held during the copy.
      auto conn = store::db()->acquire();
      time = store::read_one(conn, sql::setting("backup_time"), sql::read_value).value.value_or("");
      drive =
          store::read_one(conn, sql::setting("backup_drive"), sql::read_value).value.value_or("");
    }
    if (time.empty() || drive.empty()) continue;
    const LocalTime now = local_time(clock.now());
    if (fmt::format("{:02}:{:02}", now.hour, now.minute) != time) continue;
    logf(">> CRON CONTROLLER: Auto-Backup time match hit ({}). Running background sync...", time);
    // Once a day, at the set minute, a refused drive is said instead of written to.
    if (Outcome refused = refused_copy_path(config, drive); !refused) {
      logf(">> CRON CONTROLLER: Auto-Backup refused: {}", refused.error);
      runs.record({false, 0, refused.error, datetime_mmddyyyy_hms(clock.now())});
      // Every outcome ends with a 65 s sleep, longer than the matched minute, so the same HH:MM
      // cannot fire twice in one day; a stop during the sleep ends the task.
      if (!clock.sleep_for(65s, stop)) return;
      continue;
    }
    // No Run comes back when another backup already holds the turn; that case is logged but,
    // unlike a refused drive, not recorded.
    std::optional<BackupRuns::Run> run = runs.start();
    if (!run) {
      logf(">> CRON CONTROLLER: Auto-Backup refused: {}", kBackupRunning);
      if (!clock.sleep_for(65s, stop)) return;
      continue;
    }
    checkpoint_live(config);
    int files = 0, failed = 0, unread = 0;
    std::string first;
    backup_tree(config, drive,
                {[&](const std::string&) {
                   ++files;
                   return true;
                 },
                 [&](const std::string& relative, const std::string& error) {
                   // Only the first error text is kept, from a file or an unreadable folder,
                   // whichever came first. Each callback returns true, so the walk goes on past
                   // every error and the counts cover the whole tree.
                   if (failed++ == 0 && first.empty()) first = relative + ": " + error;
                   return true;
                 },
                 [&](const std::string& error) {
                   if (unread++ == 0 && first.empty()) first = error;
                   return true;
                 }});
    const bool ok = failed == 0 && unread == 0;
    if (ok) {
      log_line(">> CRON CONTROLLER: Automated background sync complete.");
    } else {
      logf(
          ">> CRON CONTROLLER: Automated background sync FAILED: {} of {} files not copied, {} "
          "folders not read; first error: {}",
          failed, files, unread, first);
    }
    run->finish({ok, failed, first, datetime_mmddyyyy_hms(clock.now())});
    // The Run is dropped here instead of at the end of the loop body, so it is not kept through
    // the 65 s sleep.
    run.reset();
    if (!clock.sleep_for(65s, stop)) return;
  }
}

}  // namespace kv::admin
