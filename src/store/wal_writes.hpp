#pragma once

#include <sqlite3.h>

namespace kv::store {

// Makes `vfs` (a copy of the default VFS) open write-ahead logs through a layer that
// gathers a commit's page writes into one write to the file, flushed before anything
// else touches the file.
void combine_wal_writes(sqlite3_vfs& vfs);

}  // namespace kv::store
