#include "admin/backup.hpp"

#include "admin/sql.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/schema.hpp"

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
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kv::admin {

namespace {

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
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

std::string make_parents(const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  return ec ? fs_error("mkdir", target.parent_path(), ec) : std::string();
}

std::string fsync_file(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return os_error("open", file, errno);
  if (::fsync(fd.get()) != 0) return os_error("sync", file, errno);
  return {};
}

// Makes a rename durable.
void fsync_dir(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

fs::path temp_beside(const fs::path& target) {
  fs::path tmp = target;
  tmp += ".kvtmp";
  return tmp;
}

std::string rename_into_place(const fs::path& tmp, const fs::path& target) {
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return fs_error("rename", target, ec);
  }
  fsync_dir(target.parent_path());
  return {};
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

// A connection of the backup's own to a database file, outside the handle's pool: what it
// runs only reads that database (a snapshot into another file, a passive checkpoint), so
// it never queues the process's writers behind it as a pooled writing statement would.
class FileConnection {
 public:
  FileConnection(const fs::path& file, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      error_ = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
      return;
    }
    sqlite3_busy_timeout(raw, 5000);
  }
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

// The live database as one consistent snapshot (a read transaction of its own, so writers
// go on), flushed, then renamed into place.
std::string snapshot_database(const fs::path& live_file, const fs::path& target) {
  if (std::string e = make_parents(target); !e.empty()) return e;
  const fs::path tmp = temp_beside(target);
  std::error_code ec;
  fs::remove(tmp, ec);
  {
    FileConnection live(live_file, SQLITE_OPEN_READWRITE);
    if (!live.run(sql::snapshot_into(tmp.string()))) {
      fs::remove(tmp, ec);
      return live.error();
    }
  }
  if (std::string e = fsync_file(tmp); !e.empty()) {
    fs::remove(tmp, ec);
    return e;
  }
  return rename_into_place(tmp, target);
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

void checkpoint_live(const ServerConfig& config) {
  FileConnection live(config.database_path(), SQLITE_OPEN_READWRITE);
  live.run(sql::checkpoint());
}

std::string copyFileContents(const fs::path& source, const fs::path& target) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return os_error("open", source, errno);
  if (std::string e = make_parents(target); !e.empty()) return e;
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return os_error("open", target, errno);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("read", source, errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_error("write", target, errno);
      }
      done += w;
    }
  }
  if (::fsync(out.get()) != 0) return os_error("sync", target, errno);
  return {};
}

std::string copy_into_place(const fs::path& source, const fs::path& target) {
  const fs::path tmp = temp_beside(target);
  if (std::string e = copyFileContents(source, tmp); !e.empty()) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return e;
  }
  return rename_into_place(tmp, target);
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
                       const BackupEvents& events, bool stop_on_unreadable) {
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
        const fs::path to = target / file.lexically_relative(root);
        const std::string error = same_path(file, database) ? snapshot_database(database, to)
                                                            : copyFileContents(file, to);
        return error.empty() || events.failed(relative, error);
      },
      [&](const std::string&) { return !stop_on_unreadable; });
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
        copy_into_place(file, root / relative);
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

void spawnBackgroundBackupScheduler(const ServerConfig& config, Clock& clock,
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
      if (!clock.sleep_for(65s, stop)) return;
      continue;
    }
    checkpoint_live(config);
    backup_tree(config, drive,
                {[](const std::string&) { return true; },
                 [](const std::string&, const std::string&) { return true; }},
                false);
    log_line(">> CRON CONTROLLER: Automated background sync complete.");
    if (!clock.sleep_for(65s, stop)) return;
  }
}

}  // namespace kv::admin
