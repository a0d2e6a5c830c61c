#pragma once
// The file system layer every connection of this process opens its database through:
// SQLite's default VFS under another name, counting the busy handler's sleeps and the
// file system calls of the files it opens.
#include "store/db.hpp"

#include <string>

namespace kv::store {

// The VFS's registered name; nullptr (SQLite's default) when it could not be registered.
const char* counting_vfs();
// The same for the checkpointer's connection, whose file system calls are counted apart.
const char* checkpointing_vfs();
IoCounts checkpoint_io_counts();

// A VFS that opens a database only on a descriptor its caller already holds, named by
// descriptor_file_name: the file is reached through no path, so no link put in a folder
// on the way can send SQLite's writes elsewhere. Journals and logs are refused (the
// connection must use journal_mode OFF); nullptr when it could not be registered.
const char* descriptor_vfs();
std::string descriptor_file_name(int fd);

}  // namespace kv::store
