#pragma once
// What one client may hold of the server. Replies have no limit: event streams run as
// long as their work does.
#include <chrono>
#include <cstddef>

namespace kv::server::limits {

inline constexpr std::size_t kHeaderBytes = 1 << 20;  // beyond: 431
inline constexpr std::size_t kBodyBytes = 16 << 20;   // beyond: 413
// From the first byte of a request to the end of its headers.
inline constexpr std::chrono::seconds kHeaderTime{60};
// An open connection with nothing to read: between requests, and pauses in a body.
inline constexpr std::chrono::seconds kIdleTime{120};
// How long a refused request's remaining input is read before the connection closes.
inline constexpr std::chrono::seconds kDrainTime{2};
// I/O threads; handlers run on the worker pool, since database calls block.
inline constexpr int kIoThreads = 2;
inline constexpr int kWorkerThreads = 8;

}  // namespace kv::server::limits
