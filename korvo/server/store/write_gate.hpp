// The in-process gate between ordinary writes and the replacement of all
// data (a restore or an import).
//
// Every write transaction of a ClosingConnection passes the gate in shared
// mode from its first write until the connection closes. A DataReplacement
// holds the gate exclusively: while it lives, no write transaction of this
// process is in flight and none can begin, so a replacement that takes its
// safety backup inside that scope sees every write that was answered before
// it, and no write can be answered between the backup and the replacement.
//
// Connections opened on the thread that holds the DataReplacement pass the
// gate without waiting (the replacement's own writes and the database
// preparation that follows it). Writers elsewhere wait up to a time limit,
// also while a replacement waits for its turn, unless their thread is in a
// write already; readers are never held.
#pragma once

#include <chrono>

namespace korvo::store {

// How long a writer or a replacement waits for the gate before giving up.
inline constexpr std::chrono::milliseconds GATE_WAIT{30000};

class DataReplacement {
 public:
  // Waits until no write of another thread is in flight, then holds the gate.
  // Throws SqliteError "database is locked" when `wait` passes first.
  // Not reentrant: a thread holds at most one DataReplacement.
  explicit DataReplacement(std::chrono::milliseconds wait = GATE_WAIT);
  ~DataReplacement();
  DataReplacement(const DataReplacement&) = delete;
  DataReplacement& operator=(const DataReplacement&) = delete;
};

namespace gate {

// Passes the gate for one write transaction; true when the caller must call
// leave_write() later (false on the replacement's own thread). Throws
// SqliteError "database is locked" when a replacement holds the gate longer
// than `wait`. Safe from any thread.
bool enter_write(std::chrono::milliseconds wait = GATE_WAIT);
void leave_write();

}  // namespace gate
}  // namespace korvo::store
