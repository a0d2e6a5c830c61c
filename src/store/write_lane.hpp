#pragma once
// The write lane: one queue per database handle for this process's writers, so they wake
// as the previous one commits instead of sleeping in SQLite's busy handler.
#include "store/db.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kv::store {

// The process's writers in one queue per handle. A plain mutex wakes the next waiter as
// the holder lets go; the owner is kept so that a thread that already holds the lane
// (through another lease) goes straight to SQLite rather than waiting for itself.
class WriteLane {
 public:
  bool take() {
    if (owner_.load() == std::this_thread::get_id()) return false;
    mu_.lock();
    owner_.store(std::this_thread::get_id());
    taken_at_ = std::chrono::steady_clock::now();
    return true;
  }
  void give() {
    const auto held = std::chrono::steady_clock::now() - taken_at_;
    held_ns_.fetch_add(static_cast<std::uint64_t>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(held).count()),
                       std::memory_order_relaxed);
    holds_.fetch_add(1, std::memory_order_relaxed);
    owner_.store(std::thread::id());
    mu_.unlock();
  }
  LaneUse use() const {
    return {holds_.load(std::memory_order_relaxed),
            static_cast<double>(held_ns_.load(std::memory_order_relaxed)) / 1e6};
  }

 private:
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  std::chrono::steady_clock::time_point taken_at_;  // guarded by mu_
  std::atomic<std::uint64_t> holds_{0};
  std::atomic<std::uint64_t> held_ns_{0};
};

}  // namespace kv::store
