#include "store/vfs.hpp"

#include "store/db.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace kv::store {

namespace {

std::atomic<std::uint64_t>& sleep_count() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

// The busy handler sleeps whole milliseconds; a reader that meets the log's index while a
// writer updates it retries after sleeping a few microseconds, which is no busy wait.
constexpr int kBusySleepMicros = 1000;

}  // namespace

// The default VFS under another name, counting the busy handler's sleeps: it sleeps
// through the VFS, so the count is exact while PRAGMA busy_timeout keeps its meaning.
const char* counting_vfs() {
  static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs v = *base;
    v.zName = "kv-counting";
    v.pNext = nullptr;
    v.xSleep = [](sqlite3_vfs*, int micros) {
      if (micros >= kBusySleepMicros) sleep_count().fetch_add(1, std::memory_order_relaxed);
      return base->xSleep(base, micros);
    };
    return v;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  return registered ? vfs.zName : nullptr;
}

std::uint64_t busy_sleeps() {
  return sleep_count().load(std::memory_order_relaxed);
}

}  // namespace kv::store
