#include "admin/backup.hpp"

#include "admin/sql.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/vfs.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kv::admin {

namespace {

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string os_error(std::string_view op, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", op, path.string(), std::strerror(err));
}

std::string fs_error(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return fmt::format("{} {}: {}", op, path.string(), ec.message());
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// Litestream's private state beside the database (PRM/.KELVANE.db-litestream: its copy of
// the log and the files it writes and renames there) is never copied either way: a copy
// is stale at once, and written back it would make Litestream resume from the wrong place.
bool litestream_state(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.starts_with('.') && name.ends_with("-litestream")) return true;
  }
  return false;
}

constexpr std::string_view kTempSuffix = ".kvtmp";

fs::path path_of(const TreeFile& file) {
  return file.below.empty() ? file.root : file.root / file.below;
}

// Why `name` in `folder` could not be opened: a link there is named as one.
std::string open_error(int folder, const std::string& name, const fs::path& shown, int err) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return fmt::format("{} is a symbolic link; a copy follows no links", shown.string());
  return os_error("open", shown, err);
}

// The folder that holds a TreeFile, opened, and the file's name in it. Each folder below
// the root is opened relative to the one above with O_NOFOLLOW, so a link in its place
// fails this file instead of leading the copy out of the tree.
struct Place {
  Fd folder;
  std::string name;
  fs::path shown;      // the file's path, for errors
  bool below = false;  // the file lies below its root: no link, only a regular file
};

std::string open_place(const TreeFile& file, bool create, Place& place) {
  fs::path dir = file.root;
  fs::path folders;
  if (file.below.empty()) {
    dir = file.root.parent_path();
    place.name = file.root.filename().string();
  } else {
    folders = file.below.parent_path();
    place.name = file.below.filename().string();
    place.below = true;
  }
  if (dir.empty()) dir = ".";
  if (create) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fs_error("mkdir", dir, ec);
  }
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return os_error("open", dir, errno);
  fs::path shown = dir;
  for (const fs::path& part : folders) {
    const std::string name = part.string();
    shown /= part;
    if (name == "." || name == ".." || name == "/") return shown.string() + ": not a folder name";
    if (create && ::mkdirat(fd.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return os_error("mkdir", shown, errno);
    Fd next(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return open_error(fd.get(), name, shown, errno);
    fd = std::move(next);
  }
  place.folder = std::move(fd);
  place.shown = shown / place.name;
  return {};
}

// Opens a copy's source. Below a root only a regular file is read: a FIFO would hold the
// copy for ever and a device never ends.
Fd open_source(const TreeFile& file, std::string& error) {
  Place place;
  if (error = open_place(file, false, place); !error.empty()) return Fd();
  const int below = place.below ? O_NOFOLLOW | O_NONBLOCK : 0;
  Fd fd(::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_CLOEXEC | below));
  if (!fd) {
    error = open_error(place.folder.get(), place.name, place.shown, errno);
    return fd;
  }
  struct stat st {};
  if (place.below && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
    error = place.shown.string() + ": not a regular file";
    return Fd();
  }
  return fd;
}

// Creates (or truncates) `name` in the place's folder for writing.
Fd create_in(const Place& place, const std::string& name, int flags, std::string& error) {
  const int below = place.below ? O_NOFOLLOW | O_NONBLOCK : 0;
  Fd fd(::openat(place.folder.get(), name.c_str(), O_CREAT | O_CLOEXEC | flags | below, 0666));
  const fs::path shown = place.shown.parent_path() / name;
  if (!fd) {
    error = open_error(place.folder.get(), name, shown, errno);
    return fd;
  }
  struct stat st {};
  if (place.below && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
    error = shown.string() + ": not a regular file";
    return Fd();
  }
  return fd;
}

std::string copy_bytes(int in, const fs::path& source, int out, const fs::path& target) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("read", source, errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_error("write", target, errno);
      }
      done += w;
    }
  }
  if (::fsync(out) != 0) return os_error("sync", target, errno);
  return {};
}

// Moves the finished temporary file over `place.name`, durably; the temporary file goes
// when that fails.
std::string rename_into_place(const Place& place, const std::string& tmp) {
  const int folder = place.folder.get();
  if (::renameat(folder, tmp.c_str(), folder, place.name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(folder, tmp.c_str(), 0);
    return os_error("rename", place.shown, err);
  }
  ::fsync(folder);
  return {};
}

// A connection of the backup's own to a database file, outside the handle's pool: what it
// runs only reads that database (a snapshot into another file, a passive checkpoint), so
// it never queues the process's writers behind it as a pooled writing statement would.
class FileConnection {
 public:
  FileConnection(const std::string& file, int flags, const char* vfs = nullptr) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, vfs);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      error_ = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
      return;
    }
    sqlite3_busy_timeout(raw, 5000);
  }
  sqlite3* get() const { return db_.get(); }
  const std::string& error() const { return error_; }
  // Runs one statement with text parameters; its first column of the first row, or
  // nullopt with error() set.
  std::optional<std::string> run(const store::Statement& st) {
    if (!error_.empty()) return std::nullopt;
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_.get(), st.sql.c_str(), -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    int i = 0;
    for (const store::Param& p : st.params) {
      if (const auto* text = std::get_if<std::string>(&p))
        sqlite3_bind_text(raw, ++i, text->c_str(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
    }
    std::string first;
    int rc = raw != nullptr ? sqlite3_step(raw) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      first = text != nullptr ? text : "";
      while (rc == SQLITE_ROW) rc = sqlite3_step(raw);
    }
    if (rc != SQLITE_DONE) {
      error_ = sqlite3_errmsg(db_.get());
      return std::nullopt;
    }
    return first;
  }

 private:
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, sqlite3_close_v2};
  std::string error_;
};

// The snapshot is written a megabyte at a time, with a pause between steps, and flushed
// every few megabytes: written in one go, a copy of a large database filled the page
// cache with hundreds of megabytes whose writeback the writers' log syncs then queued
// behind (0.5-0.7 s stalls on a 250 MB file).
constexpr std::int64_t kSnapshotStepBytes = 1 << 20;
constexpr std::int64_t kSnapshotFlushBytes = 8 << 20;
constexpr auto kSnapshotPause = std::chrono::milliseconds(2);

// Writes the live database as it stands at one moment into `fd`: a read transaction of
// its own holds that moment for every step (writers go on in the log beside it), and
// SQLite writes through the descriptor alone, never through a path.
std::string write_snapshot(const fs::path& live_file, int fd) {
  const char* vfs = store::descriptor_vfs();
  if (vfs == nullptr) return "the snapshot's file layer could not be registered";
  FileConnection live(live_file.string(), SQLITE_OPEN_READWRITE);
  FileConnection copy(store::descriptor_file_name(fd), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      vfs);
  if (!copy.run(sql::journal_off()) || !copy.run(sql::sync_off())) return copy.error();
  std::optional<std::string> page_size = live.run(sql::page_size());
  if (!page_size || !live.run(sql::begin()) || !live.run(sql::read_schema())) return live.error();
  const int step_pages =
      static_cast<int>(std::max<std::int64_t>(1, kSnapshotStepBytes / std::stoll(*page_size)));
  const int flush_steps = static_cast<int>(kSnapshotFlushBytes / kSnapshotStepBytes);

  std::unique_ptr<sqlite3_backup, int (*)(sqlite3_backup*)> backup(
      sqlite3_backup_init(copy.get(), "main", live.get(), "main"), sqlite3_backup_finish);
  if (!backup) return sqlite3_errmsg(copy.get());
  for (int step = 1;; ++step) {
    const int rc = sqlite3_backup_step(backup.get(), step_pages);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_OK) return sqlite3_errstr(rc);
    if (step % flush_steps == 0 && ::fdatasync(fd) != 0) return std::strerror(errno);
    std::this_thread::sleep_for(kSnapshotPause);
  }
  if (const int rc = sqlite3_backup_finish(backup.release()); rc != SQLITE_OK)
    return sqlite3_errstr(rc);
  // The copy keeps the live file's write-ahead-log format, which would grow a -wal and a
  // -shm beside it as soon as anything reads it (a restore's check among them); marked as
  // a rollback-journal file (header bytes 18 and 19) it stays one file, and a server that
  // opens it turns it back to WAL.
  static constexpr unsigned char kRollbackJournal[] = {1, 1};
  if (::pwrite(fd, kRollbackJournal, sizeof kRollbackJournal, 18) != sizeof kRollbackJournal)
    return std::strerror(errno);
  return {};
}

// The live database as one consistent snapshot, flushed, then renamed into place.
std::string snapshot_database(const fs::path& live_file, const TreeFile& target) {
  Place place;
  if (std::string e = open_place(target, true, place); !e.empty()) return e;
  const std::string tmp = place.name + std::string(kTempSuffix);
  ::unlinkat(place.folder.get(), tmp.c_str(), 0);  // a leftover, or a link put there
  std::string error;
  Fd out = create_in(place, tmp, O_RDWR | O_EXCL | O_NOFOLLOW, error);
  if (!out) return error;
  error = write_snapshot(live_file, out.get());
  if (error.empty() && ::fsync(out.get()) != 0) error = os_error("sync", place.shown, errno);
  if (!error.empty()) {
    ::unlinkat(place.folder.get(), tmp.c_str(), 0);
    return place.shown.string() + ": " + error;
  }
  return rename_into_place(place, tmp);
}

// Empty when `file` is a database SQLite can read whole; otherwise why not.
std::string check_database(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return fs_error("stat", file, ec);
  if (size == 0) return file.string() + ": empty database file";
  FileConnection backup(file, SQLITE_OPEN_READONLY);
  const std::optional<std::string> result = backup.run({sql::quick_check(), {}});
  if (!result) return file.string() + ": " + backup.error();
  if (*result != "ok") return file.string() + ": " + *result;
  return {};
}

// Waits until every connection of `old` is back and closed (a statement still running
// on the old file must not see it replaced).
bool wait_released(std::weak_ptr<store::Database> old, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!old.expired()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The new handle goes in first: the columns are added through it like any other write.
void put_new_handle(const std::string& path, bool replicated,
                    std::span<const store::ColumnFact> columns) {
  std::string error;
  auto handle = store::Database::open(path, error, replicated);
  store::set_db(handle);
  store::Lease conn = handle->acquire();
  store::ensure_columns(conn, columns);
}

std::string overlap(const fs::path& given, const fs::path& real, std::string_view what,
                    const std::string& tree) {
  if (tree.empty()) return {};
  const fs::path other = resolved(tree);
  if (!path_within(real, other) && !path_within(other, real)) return {};
  return fmt::format("{} overlaps the {} {}; choose a directory outside it", given.string(), what,
                     other.string());
}

}  // namespace

std::string refused_copy_path(const ServerConfig& config, const fs::path& path) {
  // A path from a taken-over store ("E:\D3BACKUP") is relative here: it would land in the
  // working directory, often the web root.
  if (!path.is_absolute()) {
    return fmt::format(
        "{} is not an absolute path; give the full path of a directory, such as "
        "/mnt/kelvane-backup",
        path.string());
  }
  const fs::path real = resolved(path);
  if (std::string e = overlap(path, real, "data root", config.root); !e.empty()) return e;
  return overlap(path, real, "web root", config.web_root);
}

std::string default_backup_target(const ServerConfig& config) {
  if (config.root.empty()) return {};
  const fs::path root = resolved(config.root);
  const fs::path target = root.parent_path() / (root.filename().string() + "-BACKUP");
  return refused_copy_path(config, target).empty() ? target.string() : std::string();
}

void checkpoint_live(const ServerConfig& config) {
  FileConnection live(config.database_path(), SQLITE_OPEN_READWRITE);
  live.run(sql::checkpoint());
}

std::string copyFileContents(const TreeFile& source, const TreeFile& target) {
  std::string error;
  Fd in = open_source(source, error);
  if (!in) return error;
  Place place;
  if (error = open_place(target, true, place); !error.empty()) return error;
  Fd out = create_in(place, place.name, O_WRONLY | O_TRUNC, error);
  if (!out) return error;
  return copy_bytes(in.get(), path_of(source), out.get(), place.shown);
}

std::string copy_into_place(const TreeFile& source, const TreeFile& target) {
  std::string error;
  Fd in = open_source(source, error);
  if (!in) return error;
  Place place;
  if (error = open_place(target, true, place); !error.empty()) return error;
  const std::string tmp = place.name + std::string(kTempSuffix);
  ::unlinkat(place.folder.get(), tmp.c_str(), 0);
  Fd out = create_in(place, tmp, O_WRONLY | O_EXCL | O_NOFOLLOW, error);
  if (!out) return error;
  error = copy_bytes(in.get(), path_of(source), out.get(), place.shown);
  if (!error.empty()) {
    ::unlinkat(place.folder.get(), tmp.c_str(), 0);
    return error;
  }
  return rename_into_place(place, tmp);
}

namespace {

// false when the walk must stop.
bool walk_dir(const fs::path& dir, const std::function<bool(const fs::path&)>& file,
              const std::function<bool(const std::string&)>& unreadable, WalkResult& result) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (ec) {
    std::string error = fs_error("open", dir, ec);
    if (unreadable(error)) return true;
    result.error = std::move(error);
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const fs::directory_entry& entry : entries) {
    // Links are not followed into directories: a link is a file of the tree.
    const bool is_dir = fs::is_directory(entry.symlink_status(ec));
    if (is_dir) {
      if (!walk_dir(entry.path(), file, unreadable, result)) return false;
    } else if (!file(entry.path())) {
      result.stopped = true;
      return false;
    }
  }
  return true;
}

}  // namespace

WalkResult walk_tree(const fs::path& root, const std::function<bool(const fs::path&)>& file,
                     const std::function<bool(const std::string&)>& unreadable) {
  WalkResult result;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(root, ec);
  if (ec || !fs::exists(status)) {
    std::string error = fs_error(
        "lstat", root, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    if (!unreadable(error)) result.error = std::move(error);
    return result;
  }
  if (!fs::is_directory(fs::status(root, ec))) {
    if (!file(root)) result.stopped = true;
    return result;
  }
  walk_dir(root, file, unreadable, result);
  return result;
}

std::string relative_text(const fs::path& file, const fs::path& root) {
  return file.lexically_relative(root).string();
}

WalkResult backup_tree(const ServerConfig& config, const fs::path& target,
                       const BackupEvents& events) {
  const fs::path root = config.root;
  const fs::path database = config.database_path();
  const fs::path wal = with_suffix(database, "-wal");
  const fs::path shm = with_suffix(database, "-shm");
  return walk_tree(
      root,
      [&](const fs::path& file) {
        if (same_path(file, wal) || same_path(file, shm)) return true;
        if (litestream_state(file.lexically_relative(root))) return true;
        const std::string relative = relative_text(file, root);
        if (!events.copying(relative)) return false;
        const TreeFile to{target, file.lexically_relative(root)};
        const std::string error = same_path(file, database) ? snapshot_database(database, to)
                                                            : copyFileContents({file, {}}, to);
        return error.empty() || events.failed(relative, error);
      },
      events.unreadable);
}

WalkResult restore_tree(const ServerConfig& config, const fs::path& source,
                        const std::function<void(const std::string& relative)>& restoring,
                        std::span<const store::ColumnFact> columns) {
  const fs::path root = config.root;
  const std::string path = config.database_path();
  const fs::path relative_db = fs::path(path).lexically_relative(root);
  WalkResult result;

  // Nothing is closed or replaced unless the source can stand in for the live data.
  if (std::string e = refused_copy_path(config, source); !e.empty()) {
    result.error = std::move(e);
    return result;
  }
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    result.error =
        fs_error("lstat", source, ec ? ec : std::make_error_code(std::errc::not_a_directory));
    return result;
  }
  // A backup holds no links; one in a source would copy whatever it points at into the
  // live tree, where the manuals are served to anyone.
  std::string link;
  walk_tree(
      source,
      [&](const fs::path& file) {
        if (!fs::is_symlink(fs::symlink_status(file, ec))) return true;
        link = file.string();
        return false;
      },
      [](const std::string&) { return true; });
  if (!link.empty()) {
    result.error = link + " is a symbolic link; a restore copies no links";
    return result;
  }
  if (std::string e = check_database(source / relative_db); !e.empty()) {
    result.error = std::move(e);
    return result;
  }

  // Requests now meet a closed handle; the old one goes once its last statement ends.
  std::string error;
  auto closed = store::Database::open(path, error);
  closed->close();
  std::shared_ptr<store::Database> old = store::db();
  store::set_db(closed);
  std::weak_ptr<store::Database> old_ref = old;
  if (old) old->close();
  old.reset();
  if (!wait_released(old_ref, std::chrono::seconds(30))) {
    put_new_handle(path, config.replicated, columns);
    result.error = "database still in use after 30s; nothing restored";
    return result;
  }

  bool wal_restored = false;
  result = walk_tree(
      source,
      [&](const fs::path& file) {
        const fs::path relative = file.lexically_relative(source);
        if (litestream_state(relative)) return true;
        restoring(relative.string());
        if (same_path(relative, with_suffix(relative_db, "-wal"))) wal_restored = true;
        // A link put into the source since it was checked fails here, unfollowed.
        if (std::string e = copy_into_place({source, relative}, {root / relative, {}}); !e.empty())
          logf(">> RESTORE ERROR: {} not restored: {}", relative.string(), e);
        return true;
      },
      [](const std::string&) { return false; });
  // A log left from the old database would be replayed over the restored file.
  if (!wal_restored) {
    fs::remove(with_suffix(path, "-wal"), ec);
    fs::remove(with_suffix(path, "-shm"), ec);
  }
  put_new_handle(path, config.replicated, columns);
  return result;
}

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

void spawnBackgroundBackupScheduler(const ServerConfig& config, Clock& clock, BackupRuns& runs,
                                    std::stop_token stop) {
  using namespace std::chrono_literals;
  while (clock.sleep_for(30s, stop)) {
    std::string time, drive;
    {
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
    if (std::string e = refused_copy_path(config, drive); !e.empty()) {
      logf(">> CRON CONTROLLER: Auto-Backup refused: {}", e);
      runs.record({false, 0, e, datetime_mmddyyyy_hms(clock.now())});
      if (!clock.sleep_for(65s, stop)) return;
      continue;
    }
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
    run.reset();
    if (!clock.sleep_for(65s, stop)) return;
  }
}

}  // namespace kv::admin
