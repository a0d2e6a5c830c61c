#pragma once
// The write lane: this process's writers in one queue per database handle, and the one
// connection their transactions share so that transactions queued behind each other
// commit together, with one fsync for the group.
#include "store/checkpointer.hpp"
#include "store/connection.hpp"
#include "store/db.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kv::store {

// Transactions committed by one COMMIT. Each member waits for it before its reply goes
// out, so nothing is acknowledged before it is durable.
struct Batch {
  bool done = false;  // guarded by the lane's mutex
  ExecResult result;  // the COMMIT's, or why the group was lost
};

// Transactions run one at a time on the lane's connection, each inside a savepoint of
// the group's transaction: one that fails rolls back to its savepoint alone. The member
// that ends while nobody waits (or once the group is full) commits the group; a member
// that ends while others wait hands the open transaction to the next. Single writing
// statements outside a transaction run on their own connection once no group is open.
class WriteLane {
 public:
  // A group's bounds, so that no reply waits on an unbounded queue.
  static constexpr int kMaxMembers = 64;
  static constexpr std::chrono::microseconds kMaxWork{5000};
  // The lane's connection keeps the pages postings touch: the part rows, the ledger's
  // last pages and their indexes.
  static constexpr int kCacheKiB = 64 * 1024;

  WriteLane(std::string path, Checkpointer& checkpointer)
      : path_(std::move(path)), checkpointer_(checkpointer) {}
  WriteLane(const WriteLane&) = delete;
  WriteLane& operator=(const WriteLane&) = delete;

  // For one writing statement on the caller's own connection: waits until the lane is
  // free and no group is open. False when this thread holds the lane already (a thread
  // never waits for itself).
  bool take();
  void give();

  // Starts a transaction: waits its turn, opens a group when none is open, and swaps
  // the lane's connection into `conn` (parking the caller's own) inside a savepoint.
  // On failure `conn` is the caller's own again and `batch` stays empty.
  ExecResult join(std::unique_ptr<Connection>& conn, std::shared_ptr<Batch>& batch);
  // Ends the caller's transaction, keeping its writes (`keep`) or rolling them back to
  // its savepoint, gives the connection back, and waits until the group is committed.
  // Returns the COMMIT's result, or why the group was lost.
  ExecResult leave(std::unique_ptr<Connection>& conn, std::shared_ptr<Batch>& batch, bool keep);

  // Waits for the open group and closes the lane's connection; a later join fails.
  void close();
  LaneUse use() const;

 private:
  // Ends the open group under `lock`: commits it (or records it lost) and wakes its
  // members and the next writers.
  void finish(std::unique_lock<std::mutex>& lock, bool lost, std::string why);
  void count_hold(std::chrono::steady_clock::time_point since);

  const std::string path_;
  Checkpointer& checkpointer_;
  mutable std::mutex mu_;
  std::condition_variable turn_;  // the lane came free, or a group ended
  std::unique_ptr<Connection> conn_;
  bool busy_ = false;  // a transaction or single statement holds the lane
  std::thread::id holder_;
  bool closed_ = false;
  int joiners_ = 0;              // transactions waiting for their turn
  int takers_ = 0;               // single statements waiting for their turn
  std::shared_ptr<Batch> open_;  // the group whose transaction is open, if any
  int members_ = 0;
  std::chrono::steady_clock::time_point opened_at_;
  std::chrono::steady_clock::time_point taken_at_;
  std::uint64_t holds_ = 0;
  std::uint64_t held_ns_ = 0;
  std::uint64_t commits_ = 0;
};

}  // namespace kv::store
