#pragma once
// What one client may hold of the server. Replies have no limit: event streams run as
// long as their work does.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kv::server::limits {

inline constexpr std::size_t kHeaderBytes = 1 << 20;  // beyond: 431
// One header field's name or value (Beast's field container holds no more); beyond: 431.
inline constexpr std::size_t kFieldBytes = 65533;
inline constexpr std::size_t kBodyBytes = 16 << 20;  // beyond: 413
// From the first byte of a request to the end of its headers.
inline constexpr std::chrono::seconds kHeaderTime{60};
// An open connection with nothing to read: between requests, and pauses in a body.
inline constexpr std::chrono::seconds kIdleTime{120};
// How long a refused request's remaining input is read before the connection closes.
inline constexpr std::chrono::seconds kDrainTime{2};
// Descriptors kept from client connections for the database, files and event streams.
inline constexpr std::uint64_t kDescriptorReserve = 128;
// Connections served at once under a descriptor limit; at the cap the longest-idle
// connection is closed to admit a new client.
constexpr std::size_t connection_cap(std::uint64_t descriptor_limit) {
  const std::uint64_t cap = descriptor_limit > 2 * kDescriptorReserve
                                ? descriptor_limit - kDescriptorReserve
                                : descriptor_limit / 2;
  return static_cast<std::size_t>(std::max<std::uint64_t>(cap, 1));
}
// I/O threads; handlers run on the worker pools (counter reads, counter writes, the public
// web store), since database calls block.
inline constexpr int kIoThreads = 2;
inline constexpr int kWorkerThreads = 8;
inline constexpr int kWebThreads = 4;
// Requests that may scan (Pool::Scan): two at a time, the rest queue. More would only share
// the same cores and the same page cache with the counter's lookups.
inline constexpr int kScanThreads = 2;
// How long such a request waits for a scan thread before it gets its route's busy reply
// (the reply to a failed query), instead of holding its client without end.
inline constexpr std::chrono::seconds kScanWait{30};

}  // namespace kv::server::limits
