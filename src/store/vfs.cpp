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

struct Io {
  std::atomic<std::uint64_t> syncs{0}, reads{0}, writes{0};
};

Io& request_io() {
  static Io counts;
  return counts;
}

Io& checkpoint_io() {
  static Io counts;
  return counts;
}

sqlite3_vfs* base_vfs() {
  static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
  return base;
}

// A file of the counting VFS: the default VFS's file follows it in the same allocation,
// and every method passes through to that one.
struct CountedFile {
  sqlite3_file file;
  sqlite3_file* real;
  Io* io;  // the counts of the VFS that opened it
};

sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<CountedFile*>(f)->real;
}
Io& io(sqlite3_file* f) {
  return *reinterpret_cast<CountedFile*>(f)->io;
}
const sqlite3_io_methods& under(sqlite3_file* f) {
  return *real(f)->pMethods;
}

const sqlite3_io_methods kCountedMethods = {
    3,
    [](sqlite3_file* f) { return under(f).xClose(real(f)); },
    [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
      io(f).reads.fetch_add(1, std::memory_order_relaxed);
      return under(f).xRead(real(f), buf, n, at);
    },
    [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
      io(f).writes.fetch_add(1, std::memory_order_relaxed);
      return under(f).xWrite(real(f), buf, n, at);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return under(f).xTruncate(real(f), size); },
    [](sqlite3_file* f, int flags) {
      io(f).syncs.fetch_add(1, std::memory_order_relaxed);
      return under(f).xSync(real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return under(f).xFileSize(real(f), size); },
    [](sqlite3_file* f, int lock) { return under(f).xLock(real(f), lock); },
    [](sqlite3_file* f, int lock) { return under(f).xUnlock(real(f), lock); },
    [](sqlite3_file* f, int* out) { return under(f).xCheckReservedLock(real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return under(f).xFileControl(real(f), op, arg); },
    [](sqlite3_file* f) { return under(f).xSectorSize(real(f)); },
    [](sqlite3_file* f) { return under(f).xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      return under(f).xShmMap(real(f), region, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return under(f).xShmLock(real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { under(f).xShmBarrier(real(f)); },
    [](sqlite3_file* f, int remove) { return under(f).xShmUnmap(real(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
      return under(f).xFetch(real(f), at, n, out);
    },
    [](sqlite3_file* f, sqlite3_int64 at, void* p) { return under(f).xUnfetch(real(f), at, p); },
};

int open_counted(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  auto* counted = reinterpret_cast<CountedFile*>(f);
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  counted->io = static_cast<Io*>(vfs->pAppData);
  counted->file.pMethods = nullptr;
  const int rc = base_vfs()->xOpen(base_vfs(), name, counted->real, flags, out);
  // The default VFS's files have every method of version 3; SQLite closes a file whose
  // methods are set even when opening failed.
  if (counted->real->pMethods != nullptr) counted->file.pMethods = &kCountedMethods;
  return rc;
}

sqlite3_vfs counted_vfs(const char* name, Io& counts) {
  sqlite3_vfs* base = base_vfs();
  sqlite3_vfs v = *base;
  v.zName = name;
  v.pNext = nullptr;
  v.pAppData = &counts;
  v.szOsFile = static_cast<int>(sizeof(CountedFile)) + base->szOsFile;
  v.xOpen = open_counted;
  v.xSleep = [](sqlite3_vfs*, int micros) {
    if (micros >= kBusySleepMicros) sleep_count().fetch_add(1, std::memory_order_relaxed);
    return base_vfs()->xSleep(base_vfs(), micros);
  };
  return v;
}

const char* registered(sqlite3_vfs& vfs) {
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
}

IoCounts counts_of(const Io& io) {
  return {io.syncs.load(std::memory_order_relaxed), io.reads.load(std::memory_order_relaxed),
          io.writes.load(std::memory_order_relaxed)};
}

}  // namespace

// SQLite's default VFS under other names, counting the busy handler's sleeps and the
// file system calls of the files it opens: SQLite sleeps through the VFS, so the count
// is exact while PRAGMA busy_timeout keeps its meaning.
const char* counting_vfs() {
  static sqlite3_vfs vfs = counted_vfs("kv-counting", request_io());
  static const char* const name = registered(vfs);
  return name;
}

const char* checkpointing_vfs() {
  static sqlite3_vfs vfs = counted_vfs("kv-checkpointing", checkpoint_io());
  static const char* const name = registered(vfs);
  return name;
}

std::uint64_t busy_sleeps() {
  return sleep_count().load(std::memory_order_relaxed);
}

IoCounts io_counts() {
  return counts_of(request_io());
}

IoCounts checkpoint_io_counts() {
  return counts_of(checkpoint_io());
}

}  // namespace kv::store
