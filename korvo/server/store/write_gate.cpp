// The write gate: a count of writers in flight and one replacement flag
// under one mutex. Writers are let in whenever no replacement holds the
// gate (also while one waits for it), so a thread that already writes can
// open a second write block without deadlocking against a waiting
// replacement.
#include "korvo/server/store/write_gate.hpp"

#include "korvo/server/store/connection.hpp"

#include <sqlite3.h>

#include <cassert>
#include <condition_variable>
#include <mutex>

namespace korvo::store {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int writers = 0;
  bool replacing = false;
};

Gate& the_gate() {
  static Gate gate;
  return gate;
}

thread_local bool this_thread_replaces = false;

[[noreturn]] void fail_busy() { throw SqliteError(SQLITE_BUSY, "database is locked"); }

}  // namespace

DataReplacement::DataReplacement(std::chrono::milliseconds wait) {
  assert(!this_thread_replaces);
  Gate& gate = the_gate();
  std::unique_lock lock(gate.mutex);
  bool free = gate.changed.wait_for(lock, wait, [&] { return !gate.replacing && gate.writers == 0; });
  if (!free) fail_busy();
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
  if (!gate.changed.wait_for(lock, wait, [&] { return !gate.replacing; })) fail_busy();
  ++gate.writers;
  return true;
}

void leave_write() {
  Gate& gate = the_gate();
  {
    std::lock_guard lock(gate.mutex);
    assert(gate.writers > 0);
    --gate.writers;
  }
  gate.changed.notify_all();
}

}  // namespace gate
}  // namespace korvo::store
