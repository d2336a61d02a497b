// The write gate: a count of writers in flight, a count of replacements
// waiting and one replacement flag under one mutex. A waiting replacement
// holds back new writers, so that a steady stream of saves cannot starve
// it; a thread that already writes is let in all the same, so that a second
// write block of that thread cannot deadlock against the waiting replacement.
#include "korvo/server/store/write_gate.hpp"

#include <sqlite3.h>

#include <cassert>
#include <condition_variable>
#include <mutex>

#include "korvo/server/store/connection.hpp"

namespace korvo::store {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int writers = 0;
  int waiting = 0;  // replacements waiting for the writers in flight
  bool replacing = false;
};

Gate& the_gate() {
  static Gate gate;
  return gate;
}

thread_local bool this_thread_replaces = false;
thread_local int this_thread_writes = 0;

[[noreturn]] void fail_busy() { throw SqliteError(SQLITE_BUSY, "database is locked"); }

}  // namespace

DataReplacement::DataReplacement(std::chrono::milliseconds wait) {
  assert(!this_thread_replaces);
  Gate& gate = the_gate();
  std::unique_lock lock(gate.mutex);
  ++gate.waiting;
  bool free = gate.changed.wait_for(lock, wait, [&] { return !gate.replacing && gate.writers == 0; });
  --gate.waiting;
  if (!free) {
    lock.unlock();
    gate.changed.notify_all();  // writers held back by this replacement may go on
    fail_busy();
  }
  gate.replacing = true;
  this_thread_replaces = true;
}

DataReplacement::~DataReplacement() {
  Gate& gate = the_gate();
  {
    std::lock_guard lock(gate.mutex);
    gate.replacing = false;
  }
  this_thread_replaces = false;
  gate.changed.notify_all();
}

namespace gate {

bool enter_write(std::chrono::milliseconds wait) {
  if (this_thread_replaces) return false;
  Gate& gate = the_gate();
  std::unique_lock lock(gate.mutex);
  if (this_thread_writes == 0) {
    bool open = gate.changed.wait_for(lock, wait, [&] { return !gate.replacing && gate.waiting == 0; });
    if (!open) fail_busy();
  }
  ++gate.writers;
  ++this_thread_writes;
  return true;
}

void leave_write() {
  Gate& gate = the_gate();
  {
    std::lock_guard lock(gate.mutex);
    assert(gate.writers > 0 && this_thread_writes > 0);
    --gate.writers;
    --this_thread_writes;
  }
  gate.changed.notify_all();
}

}  // namespace gate
}  // namespace korvo::store
