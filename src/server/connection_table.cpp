// The live connections and the choice of the one that gives way.
#include "server/connection_table.hpp"

namespace kv::server {

void ConnectionTable::set_cap(std::size_t cap) {
  // The cap is read under the same mutex that make_room uses, so a new cap applies from the next
  // check on.
  std::lock_guard lock(mutex_);
  cap_ = cap;
}

void ConnectionTable::add(const std::shared_ptr<TableEntry>& c) {
  std::lock_guard lock(mutex_);
  // The new connection goes on the header list, so it keeps the grace from its accept before it
  // can be chosen to make room.
  ++live_;
  enter(*c, c, State::header);
}

void ConnectionTable::remove(TableEntry& c) {
  std::lock_guard lock(mutex_);
  --live_;
  // A connection chosen to make room was counted in closing_; without this decrement make_room
  // would keep seeing room that is gone.
  if (c.closing_) --closing_;
  leave(c);
}

void ConnectionTable::wait(const std::shared_ptr<TableEntry>& c) {
  std::lock_guard lock(mutex_);
  // A connection already chosen to close is kept off the idle list, so it cannot be chosen a
  // second time.
  if (!c->closing_) enter(*c, c, State::idle);
}

bool ConnectionTable::begin(const std::shared_ptr<TableEntry>& c) {
  std::lock_guard lock(mutex_);
  // A connection still in header since add keeps its first time, so a first request's grace is not
  // restarted.
  if (c->state_ == State::idle) enter(*c, c, State::header);
  return !c->closing_;
}

bool ConnectionTable::read(TableEntry& c) {
  std::lock_guard lock(mutex_);
  // leave marks it busy and takes it off both lists, so a connection at work is never chosen to
  // close.
  leave(c);
  return !c.closing_;
}

bool ConnectionTable::make_room() {
  {
    std::lock_guard lock(mutex_);
    // Connections already closing count as room; with cap 100, 100 live and 1 closing, 99 < 100
    // admits without closing another.
    if (live_ - closing_ < cap_) return true;
  }
  return close_one();
}

bool ConnectionTable::close_one() {
  std::shared_ptr<TableEntry> victim;
  {
    std::lock_guard lock(mutex_);
    // The maximum time point lets any idle connection qualify; header connections qualify only
    // once their grace is over.
    victim = oldest(idle_, std::chrono::steady_clock::time_point::max());
    if (!victim) victim = oldest(headers_, std::chrono::steady_clock::now() - kHeaderGrace);
    if (!victim) return false;
    // It is taken off its list and marked under the lock, so no other caller can pick it; close
    // runs after the lock is released.
    leave(*victim);
    victim->closing_ = true;
    ++closing_;
  }
  victim->close();
  return true;
}

ConnectionTable::List* ConnectionTable::list_of(State state) {
  switch (state) {
    case State::idle:
      return &idle_;
    case State::header:
      return &headers_;
    case State::busy:
      break;
  }
  return nullptr;
}

void ConnectionTable::leave(TableEntry& c) {
  // The stored iterator erases in constant time; busy connections are on no list.
  if (List* list = list_of(c.state_)) list->erase(c.place_);
  c.state_ = State::busy;
}

void ConnectionTable::enter(TableEntry& c, const std::shared_ptr<TableEntry>& self, State state) {
  // Leaving first keeps each entry on at most one list.
  leave(c);
  c.state_ = state;
  c.since_ = std::chrono::steady_clock::now();
  List* list = list_of(state);
  c.place_ = list->insert(list->end(), self);
}

// The front of a list (the longest in its state) when it entered before `before`; entries
// of connections already gone are dropped.
std::shared_ptr<TableEntry> ConnectionTable::oldest(List& list,
                                                    std::chrono::steady_clock::time_point before) {
  while (!list.empty()) {
    std::shared_ptr<TableEntry> c = list.front().lock();
    // Lists are appended as entries enter, so the front has the oldest since_; if it is too young,
    // none behind it qualifies.
    if (c) return c->since_ < before ? c : nullptr;
    list.pop_front();
  }
  return nullptr;
}

}  // namespace kv::server
