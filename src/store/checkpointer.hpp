#pragma once
// The checkpointer: the handle's own thread that copies the write-ahead log back into the
// database file, off every writer's serial section.
#include "common/log.hpp"
#include "store/vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kv::store {

// Copies the write-ahead log back into the database file on a thread of its own. SQLite's
// automatic checkpoint runs inside the commit that crosses its threshold, so every
// thousand pages one writer held the lane while the log was copied and the file synced.
// A passive checkpoint waits for no reader or writer.
class Checkpointer {
 public:
  // Log pages after which a commit asks for a checkpoint, and the backlog at which the
  // committing writer copies them itself. Four times SQLite's own threshold: a page that
  // many postings change (the counter, the ledger's last pages) is copied once per
  // checkpoint, and copying less often left 20-25% more postings per second.
  static constexpr int kPages = 4000;
  static constexpr int kBacklog = 4 * kPages;
  // Replicated, a replicator (Litestream) copies every log frame away and checkpoints
  // the log itself: a checkpoint of ours between two of its reads would let the next
  // writer start the log over frames it has not copied yet. The log then grows this far
  // (about 400 MB of 4 KiB pages, ten times the replicator's own limit) only when no
  // replicator checkpoints (it is down or stalled); the valve then copies it back and
  // truncates it rather than let it fill the disk.
  static constexpr int kUnreplicated = 25 * kPages;
  // The valve's truncation waits this long for readers to leave the log; the
  // connection's busy timeout is restored after it.
  static constexpr int kTruncateWaitMs = 250;
  static constexpr int kBusyTimeoutMs = 5000;

  Checkpointer(std::string path, bool replicated)
      : path_(std::move(path)), replicated_(replicated) {}
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer() { stop(); }

  // Installed on every connection: called after each commit with the log's size.
  static int on_commit(void* self, sqlite3* db, const char* name, int pages) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    checkpointer->count_frames(pages);
    if (checkpointer->replicated_) {
      if (pages < kUnreplicated) return SQLITE_OK;
      if (checkpointer->truncate_due_.exchange(false, std::memory_order_relaxed))
        checkpointer->truncate(db, name, pages);
      else
        checkpointer->nudge(pages);
      return SQLITE_OK;
    }
    if (pages >= kBacklog) {
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= kPages) {
      checkpointer->nudge(pages);
    }
    return SQLITE_OK;
  }

  void stop() {
    std::thread worker;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      worker = std::move(thread_);
    }
    wake_.notify_all();
    if (worker.joinable()) worker.join();
  }

  std::uint64_t runs() const { return runs_.load(std::memory_order_relaxed); }
  std::uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }

 private:
  // The valve's second step, on the committing writer's connection while it holds the
  // lane, so no writer of ours stands in the way: the rest of the log is copied back and
  // the log truncated. Passive checkpoints alone never let a log under constant writes
  // start over. A reader still on the log (a long report, a stalled replicator's read
  // lock) is waited for briefly; the next step retries once the log has grown kPages.
  void truncate(sqlite3* db, const char* name, int pages) {
    sqlite3_busy_timeout(db, kTruncateWaitMs);
    const int rc =
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (rc == SQLITE_OK) {
      runs_.fetch_add(1, std::memory_order_relaxed);
      logf(
          ">> CHECKPOINT: the write-ahead log held {} pages and no replicator checkpoints it; "
          "copied back and truncated",
          pages);
    } else {
      logf(
          ">> CHECKPOINT: the write-ahead log holds {} pages and a reader keeps it from being "
          "truncated ({}); trying again",
          pages, sqlite3_errstr(rc));
    }
  }

  // A log shorter than after the last commit was started over: all of it is new.
  void count_frames(int pages) {
    const int before = log_pages_.exchange(pages, std::memory_order_relaxed);
    frames_.fetch_add(static_cast<std::uint64_t>(pages >= before ? pages - before : pages),
                      std::memory_order_relaxed);
  }

  // Due once the log has grown by another kPages since the last run, or was restarted.
  void nudge(int pages) {
    {
      std::lock_guard lock(mu_);
      if (stopping_ || (pages >= last_log_ && pages < last_log_ + kPages)) return;
      due_ = true;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
  }

  void run() {
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> conn(nullptr, &sqlite3_close_v2);
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return due_ || stopping_; });
      if (stopping_) return;
      due_ = false;
      lock.unlock();
      if (!conn) {
        sqlite3* handle = nullptr;
        sqlite3_open_v2(path_.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        checkpointing_vfs());
        conn.reset(handle);
        // A connection finds the file in WAL mode only once it reads it.
        sqlite3_exec(handle, "PRAGMA schema_version", nullptr, nullptr, nullptr);
      }
      int log = 0, copied = 0;
      const bool ok = sqlite3_wal_checkpoint_v2(conn.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                &log, &copied) == SQLITE_OK;
      if (!ok) conn.reset();  // a fresh connection next time; the backlog bound still holds
      if (ok && copied > 0) runs_.fetch_add(1, std::memory_order_relaxed);
      // Copied back off the writers' path; the next commit truncates what is left.
      if (ok && replicated_) truncate_due_.store(true, std::memory_order_relaxed);
      if (ok && replicated_)
        logf(
            ">> CHECKPOINT: the write-ahead log holds {} pages and no replicator checkpoints "
            "it; {} copied back",
            log, copied);
      lock.lock();
      last_log_ = ok ? log : 0;
    }
  }

  const std::string path_;
  const bool replicated_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  int last_log_ = 0;  // the log's size in pages at the last run
  std::atomic<std::uint64_t> runs_{0};
  std::atomic<int> log_pages_{0};  // the log's size after the last commit
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> truncate_due_{false};  // the valve's passive copy ran
  std::thread thread_;
};

}  // namespace kv::store
