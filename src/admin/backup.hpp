#pragma once
// Copying the data root file by file: the on-demand backup and restore, and the timed
// backup. The live database is never copied byte by byte: its backup is a snapshot.
#include "common/clock.hpp"
#include "common/config.hpp"
#include "store/columns.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace kv::admin {

namespace fs = std::filesystem;

// Why `path` may not be the target of a backup or the source of a restore, or empty: it
// must be absolute, and neither hold nor lie inside the data root or the web root (after
// links are resolved), so a copy never overwrites the live database or lands where the
// static file server would hand it to anyone.
std::string refused_copy_path(const ServerConfig& config, const fs::path& path);

// The folder a backup goes to when the store has named none that works on this machine:
// beside the data root, named after it ("/srv/kelvane/D3" -> "/srv/kelvane/D3-BACKUP");
// empty when even that would be refused.
std::string default_backup_target(const ServerConfig& config);

// Copies the live log into the database file as far as no reader needs it, without
// holding up the process's writers.
void checkpoint_live(const ServerConfig& config);

// A file of a copy: `root` is taken as it is named (the configuration or the clerk chose
// it, links and all); below it, in `below`, no folder or file is ever reached through a
// symbolic link, whether the link was there before the copy began or put there during it,
// and only regular files are read. An empty `below` names the root itself.
struct TreeFile {
  fs::path root;
  fs::path below;
};

// Copies one file's bytes to `target` (creating its directories), flushed to the device
// before it returns. The error's text, or empty.
std::string copyFileContents(const TreeFile& source, const TreeFile& target);

// Copies into a temporary name beside `target` and renames it into place, so the target
// is always either its old content or the whole new one.
std::string copy_into_place(const TreeFile& source, const TreeFile& target);

// Visits every file under `root` depth first, each directory's entries in lexical order
// of their names; directories themselves are not visited, and a link is a file of the
// tree. A directory that cannot be read is handed to `unreadable`, which returns false
// to stop the walk there. `file` returns false to stop the walk too (the client went away).
struct WalkResult {
  std::string error;     // the unreadable entry's error, when it stopped the walk
  bool stopped = false;  // by `file`
};
WalkResult walk_tree(const fs::path& root, const std::function<bool(const fs::path&)>& file,
                     const std::function<bool(const std::string&)>& unreadable);

// A file's path relative to `root`, with the platform's separator.
std::string relative_text(const fs::path& file, const fs::path& root);

// What a backup reports as it goes; every function returns false to stop.
struct BackupEvents {
  std::function<bool(const std::string& relative)> copying;
  std::function<bool(const std::string& relative, const std::string& error)> failed;
  // A folder of the data root that could not be read: false stops the walk there (on
  // demand), true passes over it (timed).
  std::function<bool(const std::string& error)> unreadable;
};
// Copies the data root to `target`: the database as a consistent snapshot written into
// a temporary name and renamed; its live -wal and -shm not at all (the snapshot needs
// neither); every other file with copyFileContents.
WalkResult backup_tree(const ServerConfig& config, const fs::path& target,
                       const BackupEvents& events);

// Copies the backup at `source` over the data root. Before the live handle is touched the
// source must hold a readable database and no symbolic link; otherwise nothing changes.
// `restoring` is told each file (its return value is ignored: a restore always runs to
// the end, so the tree is never left half old and half new). The process's handle is
// closed before the first file and a new one, with `columns` added, is in place when this
// returns.
WalkResult restore_tree(const ServerConfig& config, const fs::path& source,
                        const std::function<void(const std::string& relative)>& restoring,
                        std::span<const store::ColumnFact> columns);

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

// The timed backup task, `spawnBackgroundBackupScheduler`: checks every 30 s of `clock`.
void spawnBackgroundBackupScheduler(const ServerConfig& config, Clock& clock, BackupRuns& runs,
                                    std::stop_token stop);

}  // namespace kv::admin
