#pragma once
// Whether the database may have changed since a moment: PRAGMA data_version read on a
// connection of the watch's own, which never writes. Its value moves with every commit of
// any other connection, this process's pool and other processes alike, so a figure kept
// under a token is exact for as long as the token still matches.
#include "store/db.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kv::store {

class ChangeWatch {
 public:
  struct Token {
    std::uint64_t handle = 0;  // which handle (a restore brings a new one)
    std::int64_t version = 0;
    bool operator==(const Token&) const = default;
  };
  // The present state of the current handle's file; nullopt when it cannot be told (a
  // closed handle, a file that cannot be opened), and then nothing may be reused. Take it
  // before reading the figures it will stand for.
  std::optional<Token> now();

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::mutex mu_;
  std::weak_ptr<Database> handle_;
  std::uint64_t handles_ = 0;
  std::unique_ptr<sqlite3, Close> conn_;
  // Connections to a file a restore replaced, kept open until the watch goes: closing one
  // would close its descriptor of the -shm file, which POSIX takes as dropping every lock
  // this process holds on it, the new handle's connections' included. One per restore.
  std::vector<std::unique_ptr<sqlite3, Close>> retired_;
};

}  // namespace kv::store
