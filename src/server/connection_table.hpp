#pragma once
// The live connections, counted against the cap the descriptor limit allows, and which one
// gives way when a new client needs room.
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace kv::server {

// A connection as the table sees it; the session owns the socket behind it.
class TableEntry {
 public:
  virtual ~TableEntry() = default;
  // Closes the connection from any thread: its session wakes with its read aborted.
  virtual void close() = 0;

 private:
  friend class ConnectionTable;
  // Guarded by the table's mutex.
  enum class State { busy, idle, header };
  State state_ = State::busy;
  std::chrono::steady_clock::time_point since_;  // of the present idle wait or header
  bool closing_ = false;                         // chosen to make room
  std::list<std::weak_ptr<TableEntry>>::iterator place_;
};

// At the cap one connection is closed to admit a new client: the one idle longest between
// requests, else the one that has been sending a request's headers longest, but never one
// that began them a moment ago. So neither idle connections nor headers trickled in slowly,
// however many one client opens, lock new clients out, and a new client's first request is
// always read.
class ConnectionTable {
 public:
  void set_cap(std::size_t cap);
  // A connection accepted after make_room() said there was room; its first request's
  // headers are awaited from now.
  void add(const std::shared_ptr<TableEntry>& c);
  void remove(TableEntry& c);
  // The connection waits for the first byte of its next request.
  void wait(const std::shared_ptr<TableEntry>& c);
  // The next request has begun to arrive; false when the connection was chosen to make
  // room.
  bool begin(const std::shared_ptr<TableEntry>& c);
  // The request is read whole: the connection is at work until it waits again.
  bool read(TableEntry& c);
  // Room for one more connection; false when no connection can give way.
  bool make_room();
  // Closes the longest idle connection, else the oldest header older than the grace;
  // false if there is none.
  bool close_one();

 private:
  using List = std::list<std::weak_ptr<TableEntry>>;
  using State = TableEntry::State;
  // A client that has just connected or begun a request is given this long to send it
  // before it may be closed for another.
  static constexpr std::chrono::milliseconds kHeaderGrace{1000};

  List* list_of(State state);
  void leave(TableEntry& c);
  void enter(TableEntry& c, const std::shared_ptr<TableEntry>& self, State state);
  std::shared_ptr<TableEntry> oldest(List& list, std::chrono::steady_clock::time_point before);

  std::mutex mutex_;
  std::size_t cap_ = 0;
  std::size_t live_ = 0;
  std::size_t closing_ = 0;
  List idle_;     // in the order they began to wait
  List headers_;  // in the order their requests began
};

// Takes a connection off the table when its session ends.
class Registration {
 public:
  Registration(ConnectionTable& table, TableEntry& c) : table_(table), c_(c) {}
  ~Registration() { table_.remove(c_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  ConnectionTable& table_;
  TableEntry& c_;
};

}  // namespace kv::server
