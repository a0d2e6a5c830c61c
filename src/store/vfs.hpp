#pragma once
// The file system layer every connection of this process opens its database through:
// SQLite's default VFS under another name, counting the busy handler's sleeps and the
// file system calls of the files it opens.
#include "store/db.hpp"

namespace kv::store {

// The VFS's registered name; nullptr (SQLite's default) when it could not be registered.
const char* counting_vfs();
// The same for the checkpointer's connection, whose file system calls are counted apart.
const char* checkpointing_vfs();
IoCounts checkpoint_io_counts();

}  // namespace kv::store
