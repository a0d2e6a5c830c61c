/*
 * Provides three SQLite VFSes. Each is built once in a function-local static and registered on
 * first use without becoming the default. Two are copies of the default VFS: their xOpen wraps
 * each file in a CountedFile that forwards every call to the default file and adds to that VFS's
 * own read, write and sync counters, and their xSleep counts sleeps of at least kBusySleepMicros
 * in one counter both share. The third opens only a main database, on a descriptor encoded in its
 * name by descriptor_file_name, with lock-free pread/pwrite methods and no journal, log or shared
 * memory. All counters are relaxed atomics, read by busy_sleeps, io_counts and
 * checkpoint_io_counts.
 */
#include "store/vfs.hpp"

#include "store/db.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace kv::store {

namespace {

// Shared by both counting VFSes. The counts order no other memory, so relaxed operations are used
// throughout.
std::atomic<std::uint64_t>& sleep_count() {
  static std::atomic<std::uint64_t> n{0};
  return n;
}

// The busy handler sleeps whole milliseconds; a reader that meets the log's index while a
// writer updates it retries after sleeping a few microseconds, which is no busy wait.
constexpr int kBusySleepMicros = 1000;

// One set of counters per counting VFS. Each file reaches its set through CountedFile::io.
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
  // Looked up once; nullptr asks SQLite for its default VFS. A later change of the default does
  // not redirect these wrappers.
  static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
  return base;
}

// A file of the counting VFS: the default VFS's file follows it in the same allocation,
// and every method passes through to that one.
struct CountedFile {
  // Kept first so the sqlite3_file* that SQLite passes can be cast back to the CountedFile.
  sqlite3_file file;
  // Points just past this struct, into the same allocation that szOsFile sizes.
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

// A version 3 table. Every slot forwards to the real file; only xRead, xWrite and xSync add to the
// counters.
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
  // szOsFile reserves sizeof(CountedFile) plus the base file's size, so counted + 1 is where the
  // default VFS's file lives.
  counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
  // counted_vfs stored this VFS's Io in pAppData.
  counted->io = static_cast<Io*>(vfs->pAppData);
  // Cleared before the base open, so SQLite sees no methods to close when the default file got
  // none.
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
  // With a base szOsFile of N, SQLite allocates sizeof(CountedFile) + N bytes per file.
  v.szOsFile = static_cast<int>(sizeof(CountedFile)) + base->szOsFile;
  v.xOpen = open_counted;
  // The count is taken before the default VFS sleeps, so the sleep's length is unchanged.
  v.xSleep = [](sqlite3_vfs*, int micros) {
    if (micros >= kBusySleepMicros) sleep_count().fetch_add(1, std::memory_order_relaxed);
    return base_vfs()->xSleep(base_vfs(), micros);
  };
  return v;
}

const char* registered(sqlite3_vfs& vfs) {
  // A makeDflt of 0 leaves SQLite's default VFS as it was. The sqlite3_vfs must outlive its
  // registration, which the callers' statics provide.
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
}

constexpr std::string_view kDescriptorPrefix = "kv-descriptor:";

// Parses "kv-descriptor:7" to 7. A missing prefix, an empty or trailing text, overflow or a
// negative number gives nullopt, so "kv-descriptor:7x" and "kv-descriptor:-1" are both refused.
std::optional<int> descriptor_in(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string_view text(name);
  if (!text.starts_with(kDescriptorPrefix)) return std::nullopt;
  text.remove_prefix(kDescriptorPrefix.size());
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc{} || end != text.data() + text.size() || fd < 0) return std::nullopt;
  return fd;
}

struct DescriptorFile {
  sqlite3_file file;
  int fd;
};

int fd_of(sqlite3_file* f) {
  return reinterpret_cast<DescriptorFile*>(f)->fd;
}

// No locks: the file is a new one only its opener knows.
const sqlite3_io_methods kDescriptorMethods = {
    1,
    [](sqlite3_file*) { return SQLITE_OK; },  // the descriptor stays its opener's
    [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
      auto* out = static_cast<char*>(buf);
      int done = 0;
      // pread may return fewer bytes than asked, so the loop continues from where it stopped.
      // EINTR retries; 0 means end of file.
      while (done < n) {
        const ssize_t r = ::pread(fd_of(f), out + done, static_cast<std::size_t>(n - done),
                                  static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return SQLITE_IOERR_READ;
        if (r == 0) break;
        done += static_cast<int>(r);
      }
      if (done == n) return SQLITE_OK;
      // A read past the end zero-fills the rest and reports SQLITE_IOERR_SHORT_READ, as SQLite
      // expects of a short read, so the missing part reads as empty pages.
      std::memset(out + done, 0, static_cast<std::size_t>(n - done));
      return SQLITE_IOERR_SHORT_READ;
    },
    [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
      const auto* in = static_cast<const char*>(buf);
      // pwrite may also write only part of the buffer, so the loop writes the remainder at the
      // advanced offset.
      for (int done = 0; done < n;) {
        const ssize_t w = ::pwrite(fd_of(f), in + done, static_cast<std::size_t>(n - done),
                                   static_cast<off_t>(at + done));
        if (w < 0 && errno == EINTR) continue;
        // ENOSPC becomes SQLITE_FULL, so SQLite reports a full disk rather than a generic write
        // error.
        if (w < 0) return errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        done += static_cast<int>(w);
      }
      return SQLITE_OK;
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
      return ::ftruncate(fd_of(f), static_cast<off_t>(size)) == 0 ? SQLITE_OK
                                                                  : SQLITE_IOERR_TRUNCATE;
    },
    [](sqlite3_file* f, int) {
      // The sync flags are ignored; fdatasync flushes the data and the size needed to read it
      // back.
      return ::fdatasync(fd_of(f)) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
    },
    [](sqlite3_file* f, sqlite3_int64* size) {
      struct stat st {};
      if (::fstat(fd_of(f), &st) != 0) return SQLITE_IOERR_FSTAT;
      *size = st.st_size;
      return SQLITE_OK;
    },
    [](sqlite3_file*, int) { return SQLITE_OK; },
    [](sqlite3_file*, int) { return SQLITE_OK; },
    [](sqlite3_file*, int* out) {
      *out = 0;
      return SQLITE_OK;
    },
    [](sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; },
    [](sqlite3_file*) { return 4096; },
    [](sqlite3_file*) { return 0; },
    nullptr,  // version 1: no shared memory, no mapping
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Only the main database, on the descriptor its name gives; nothing else exists, so
// SQLite finds no journal or log to replay.
sqlite3_vfs make_descriptor_vfs() {
  sqlite3_vfs v = *base_vfs();
  v.zName = "kv-descriptor";
  v.pNext = nullptr;
  v.pAppData = nullptr;
  v.szOsFile = static_cast<int>(sizeof(DescriptorFile));
  v.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    f->pMethods = nullptr;
    const std::optional<int> fd = descriptor_in(name);
    // Any name without a valid descriptor, and any file other than the main database, fails with
    // SQLITE_CANTOPEN. A journal or log open is therefore refused.
    if (!fd || (flags & SQLITE_OPEN_MAIN_DB) == 0) return SQLITE_CANTOPEN;
    reinterpret_cast<DescriptorFile*>(f)->fd = *fd;
    f->pMethods = &kDescriptorMethods;
    if (out != nullptr) *out = flags;
    return SQLITE_OK;
  };
  v.xDelete = [](sqlite3_vfs*, const char*, int) { return SQLITE_OK; };
  // Every path reports that it does not exist, so SQLite finds no hot journal or log. xDelete has
  // nothing to remove.
  v.xAccess = [](sqlite3_vfs*, const char*, int, int* out) {
    *out = 0;
    return SQLITE_OK;
  };
  v.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
    // The name serves as its own full path; sqlite3_snprintf truncates it to n bytes.
    sqlite3_snprintf(n, out, "%s", name);
    return SQLITE_OK;
  };
  return v;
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
  // Built and registered once by thread-safe static initialisation. A failed registration is kept
  // as nullptr and never retried.
  static sqlite3_vfs vfs = counted_vfs("kv-counting", request_io());
  static const char* const name = registered(vfs);
  return name;
}

const char* checkpointing_vfs() {
  static sqlite3_vfs vfs = counted_vfs("kv-checkpointing", checkpoint_io());
  static const char* const name = registered(vfs);
  return name;
}

const char* descriptor_vfs() {
  static sqlite3_vfs vfs = make_descriptor_vfs();
  static const char* const name = registered(vfs);
  return name;
}

// For example, descriptor 7 gives "kv-descriptor:7", which descriptor_in turns back into 7.
std::string descriptor_file_name(int fd) {
  return std::string(kDescriptorPrefix) + std::to_string(fd);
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
