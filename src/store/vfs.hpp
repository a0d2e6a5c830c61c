#pragma once
// The file system layer every connection of this process opens its database through:
// SQLite's default VFS under another name, counting the busy handler's sleeps.
namespace kv::store {

// The VFS's registered name; nullptr (SQLite's default) when it could not be registered.
const char* counting_vfs();

}  // namespace kv::store
