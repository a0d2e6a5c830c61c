#include "store/wal_writes.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace kv::store {

namespace {

// A commit writes each page to the log as two writes (frame header, page). Appends that
// follow each other are gathered here and reach the file in one write, before anything
// could look at the file: any read, sync, size, truncation, lock, file control or
// shared-memory step flushes first. With synchronous=FULL every commit syncs, so a commit
// is in the file before it is published; what a crash can lose was never committed.
struct Pending {
  std::string bytes;
  sqlite3_int64 at = 0;    // file offset of bytes[0]
  int failed = SQLITE_OK;  // a flush that could not report its error reports it next
};

constexpr std::size_t kFlushAt = std::size_t{1} << 20;
// The unix VFS takes at most 128 KiB per write (the largest page and its header).
constexpr std::size_t kPiece = std::size_t{64} << 10;

constexpr std::size_t align_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}
// SQLite's object, then ours, then the real file of the VFS underneath.
constexpr std::size_t kPendingAt = align_up(sizeof(sqlite3_file), alignof(Pending));
constexpr std::size_t kRealAt = align_up(kPendingAt + sizeof(Pending), alignof(std::max_align_t));

// The VFS underneath: the default one, as for the rest of the wrapper.
sqlite3_vfs* base_vfs() {
  static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
  return base;
}

Pending& pending_of(sqlite3_file* f) {
  return *std::launder(reinterpret_cast<Pending*>(reinterpret_cast<char*>(f) + kPendingAt));
}
sqlite3_file* real_of(sqlite3_file* f) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealAt);
}
const sqlite3_io_methods& real_methods(sqlite3_file* f) {
  return *real_of(f)->pMethods;
}

int flush(sqlite3_file* f) {
  Pending& p = pending_of(f);
  if (p.failed != SQLITE_OK) return std::exchange(p.failed, SQLITE_OK);
  int rc = SQLITE_OK;
  for (std::size_t done = 0; done < p.bytes.size() && rc == SQLITE_OK; done += kPiece) {
    const std::size_t n = std::min(kPiece, p.bytes.size() - done);
    rc = real_methods(f).xWrite(real_of(f), p.bytes.data() + done, static_cast<int>(n),
                                p.at + static_cast<sqlite3_int64>(done));
  }
  p.bytes.clear();
  return rc;
}

// Runs `step` on the real file once the pending bytes are written.
template <class Step>
int flushed(sqlite3_file* f, Step step) {
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return step(real_of(f), real_methods(f));
}

int wal_close(sqlite3_file* f) {
  const int flushed_rc = flush(f);
  const int rc = real_methods(f).xClose(real_of(f));
  std::destroy_at(&pending_of(f));
  f->pMethods = nullptr;
  return rc != SQLITE_OK ? rc : flushed_rc;
}

int wal_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  Pending& p = pending_of(f);
  const auto* bytes = static_cast<const char*>(data);
  if (p.bytes.empty() || offset != p.at + static_cast<sqlite3_int64>(p.bytes.size())) {
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    p.at = offset;
  }
  p.bytes.append(bytes, static_cast<std::size_t>(amount));
  return p.bytes.size() >= kFlushAt ? flush(f) : SQLITE_OK;
}

const sqlite3_io_methods kWalMethods = {
    3,
    wal_close,
    [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
      return flushed(f, [&](sqlite3_file* r, const sqlite3_io_methods& m) {
        return m.xRead(r, out, amount, offset);
      });
    },
    wal_write,
    [](sqlite3_file* f, sqlite3_int64 size) {
      return flushed(
          f, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xTruncate(r, size); });
    },
    [](sqlite3_file* f, int flags) {
      return flushed(
          f, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xSync(r, flags); });
    },
    [](sqlite3_file* f, sqlite3_int64* size) {
      return flushed(
          f, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xFileSize(r, size); });
    },
    [](sqlite3_file* f, int level) {
      return flushed(
          f, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xLock(r, level); });
    },
    [](sqlite3_file* f, int level) {
      return flushed(
          f, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xUnlock(r, level); });
    },
    [](sqlite3_file* f, int* reserved) {
      return flushed(f, [&](sqlite3_file* r, const sqlite3_io_methods& m) {
        return m.xCheckReservedLock(r, reserved);
      });
    },
    [](sqlite3_file* f, int op, void* arg) {
      return flushed(f, [&](sqlite3_file* r, const sqlite3_io_methods& m) {
        return m.xFileControl(r, op, arg);
      });
    },
    [](sqlite3_file* f) { return real_methods(f).xSectorSize(real_of(f)); },
    [](sqlite3_file* f) { return real_methods(f).xDeviceCharacteristics(real_of(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return flushed(f, [&](sqlite3_file* r, const sqlite3_io_methods& m) {
        return m.xShmMap(r, page, size, extend, out);
      });
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return flushed(f, [&](sqlite3_file* r, const sqlite3_io_methods& m) {
        return m.xShmLock(r, offset, n, flags);
      });
    },
    [](sqlite3_file* f) {
      Pending& p = pending_of(f);
      if (p.failed == SQLITE_OK) p.failed = flush(f);
      real_methods(f).xShmBarrier(real_of(f));
    },
    [](sqlite3_file* f, int remove) {
      return flushed(
          f, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xShmUnmap(r, remove); });
    },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
      *out = nullptr;
      return flushed(f, [&](sqlite3_file* r, const sqlite3_io_methods& m) {
        return m.iVersion >= 3 && m.xFetch != nullptr ? m.xFetch(r, offset, amount, out)
                                                      : SQLITE_OK;
      });
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
      const sqlite3_io_methods& m = real_methods(f);
      return m.iVersion >= 3 && m.xUnfetch != nullptr ? m.xUnfetch(real_of(f), offset, page)
                                                      : SQLITE_OK;
    },
};

int open_file(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* const base = base_vfs();
  if ((flags & SQLITE_OPEN_WAL) == 0) return base->xOpen(base, name, file, flags, out_flags);
  std::construct_at(&pending_of(file));
  sqlite3_file* real = real_of(file);
  real->pMethods = nullptr;
  const int rc = base->xOpen(base, name, real, flags, out_flags);
  if (rc != SQLITE_OK || real->pMethods == nullptr || real->pMethods->iVersion < 2) {
    if (real->pMethods != nullptr) real->pMethods->xClose(real);
    std::destroy_at(&pending_of(file));
    file->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  file->pMethods = &kWalMethods;
  return SQLITE_OK;
}

}  // namespace

void combine_wal_writes(sqlite3_vfs& vfs) {
  const sqlite3_vfs* base = base_vfs();
  vfs.szOsFile =
      static_cast<int>(std::max<std::size_t>(static_cast<std::size_t>(base->szOsFile),
                                             kRealAt + static_cast<std::size_t>(base->szOsFile)));
  vfs.xOpen = open_file;
}

}  // namespace kv::store
